# The plugin library the engine loads: every subsystem linked whole, so the static objects of each
# (console variables, modules, interface registration) are kept. Only CreateInterface and cvar are exported.
set(KELVARIN_SUBSYSTEMS kv_plugin kv_patch kv_capture kv_recorder kv_modules
  CACHE INTERNAL "Subsystem libraries linked whole into the plugin; test variants of it are made elsewhere")

function(kelvarin_add_plugin_library name)
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/src/kelvarin.cpp)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME kelvarin PREFIX ""
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Its own source too, in whichever folder a variant of it is made (see the top-level CMakeLists.txt).
  target_compile_options(${name} PRIVATE ${KELVARIN_UNLOADABLE_OPTIONS})
  if(WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".dll")
  endif()
  # Whole archives by hand: CMake refuses a library linked both whole and as a plain dependency, and
  # these archives depend on each other. The plain link brings their usage requirements.
  foreach(lib ${KELVARIN_SUBSYSTEMS} kv_sdk)
    if(TARGET ${lib})
      target_link_libraries(${name} PRIVATE ${lib})
      target_link_options(${name} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:${lib}>" "LINKER:--no-whole-archive")
    endif()
  endforeach()
  if(WIN32)
    # FFmpeg's DLLs are delay-loaded, from beside the library wherever the game loads it from.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/dll_search_windows.cpp)
    set_target_properties(${name} PROPERTIES KELVARIN_DELAY_LOAD_FFMPEG ON)
    # A name the game's tier0, vstdlib or Steam API does not export would keep the game from loading
    # the library: the build fails instead.
    find_program(KELVARIN_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KELVARIN_OBJDUMP} -DLIBRARY=$<TARGET_FILE:${name}>
              -DGAME_BINARIES=${KELVARIN_GAME_BINARIES}/win64 -P ${PROJECT_SOURCE_DIR}/cmake/check_game_imports.cmake
      VERBATIM)
  endif()
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

kelvarin_add_plugin_library(kelvarin)
