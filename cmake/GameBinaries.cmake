# The game's own tier0 and vstdlib (third_party/source-sdk-2013) as imported libraries. On Linux the
# g++-built .so files are linked by name (they carry no SONAME, so libvstdlib's need for libtier0.so
# is met by the one already loaded); on Windows mingw import libraries are made from each real DLL's
# export table, so a module that imports a name the game's DLL does not export fails to link.
set(KELVARIN_GAME_BINARIES ${PROJECT_SOURCE_DIR}/third_party/source-sdk-2013 CACHE INTERNAL "")

if(WIN32)
  find_program(KELVARIN_GENDEF gendef REQUIRED)
  find_program(KELVARIN_DLLTOOL ${KELVARIN_MINGW_TRIPLE}-dlltool REQUIRED)
endif()

# kelvarin_game_library(<target> <linux file> <windows file>)
function(kelvarin_game_library target linux_file windows_file)
  add_library(${target} SHARED IMPORTED GLOBAL)
  if(WIN32)
    set(dll ${KELVARIN_GAME_BINARIES}/win64/${windows_file})
    get_filename_component(stem ${windows_file} NAME_WE)
    set(dir ${CMAKE_BINARY_DIR}/game-binaries)
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${KELVARIN_GENDEF} - ${dll} OUTPUT_FILE ${dir}/${stem}.def RESULT_VARIABLE failed
                    ERROR_QUIET)
    if(NOT failed)
      execute_process(COMMAND ${KELVARIN_DLLTOOL} -d ${dir}/${stem}.def -D ${windows_file} -l ${dir}/lib${stem}.a
                      RESULT_VARIABLE failed)
    endif()
    if(failed)
      message(FATAL_ERROR "cannot make an import library for ${dll}")
    endif()
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${dll} IMPORTED_IMPLIB ${dir}/lib${stem}.a)
  else()
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${KELVARIN_GAME_BINARIES}/linux64/${linux_file}
                                               IMPORTED_NO_SONAME TRUE)
  endif()
endfunction()

# Copies the game's DLLs beside the programs of `target` after it is built (Windows: a DLL is found
# beside the program that loads it).
function(kelvarin_copy_game_binaries target)
  if(WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KELVARIN_GAME_BINARIES}/win64/tier0.dll
              ${KELVARIN_GAME_BINARIES}/win64/vstdlib.dll $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
