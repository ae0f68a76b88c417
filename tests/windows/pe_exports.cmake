# The library's PE tables, as a game loading it sees them: it exports exactly CreateInterface and cvar,
# and imports no mingw runtime DLL (libstdc++, libgcc, winpthread) nor FFmpeg directly (FFmpeg is
# delay-loaded from beside the library).
# cmake -DOBJDUMP=... -DLIBRARY=... -P pe_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump cannot read ${LIBRARY}")
endif()
# The rows under the table's heading, "\t[   0] CreateInterface"; the heading itself is no export.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)+)" table "${dump}")
string(REGEX MATCHALL "\\] [A-Za-z_][A-Za-z0-9_@?]*" exports "${CMAKE_MATCH_1}")
list(TRANSFORM exports REPLACE "\\] " "")
if(NOT exports STREQUAL "CreateInterface;cvar")
  message(FATAL_ERROR "exports are '${exports}', not exactly CreateInterface and cvar")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
foreach(dll ${imports})
  if(dll MATCHES "^(libstdc\\+\\+|libgcc|libwinpthread|av[a-z]+-[0-9]+\\.dll)")
    message(FATAL_ERROR "${LIBRARY} imports ${dll} directly; imports: ${imports}")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
