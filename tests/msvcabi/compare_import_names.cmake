# The names under which our declarations import tier0's functions, as a g++ (mingw) build writes
# them, must be the names clang's MSVC target gives the same declarations: the names the game's
# MSVC-built tier0.dll exports.
#   -DLLVM_NM=<llvm-nm> -DMSVC_OBJECT=<clang object> -DMINGW_OBJECT=<mingw object>
function(undefined_names object out)
  execute_process(COMMAND ${LLVM_NM} --undefined-only --format=just-symbols ${object}
                  OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "llvm-nm failed on ${object}")
  endif()
  # A dllimport reference carries the import-table prefix; the exported name is what follows it.
  string(REPLACE "__imp_" "" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" ";" names "${text}")
  list(FILTER names EXCLUDE REGEX "^(_fltused|__chkstk|)$")
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

undefined_names(${MSVC_OBJECT} msvc)
undefined_names(${MINGW_OBJECT} mingw)
string(REPLACE ";" "\n  " listing "${msvc}")
message(STATUS "tier0 imports by MSVC name:\n  ${listing}")
if(NOT msvc STREQUAL mingw)
  message(FATAL_ERROR "import names differ\n  MSVC target: ${msvc}\n  mingw build: ${mingw}")
endif()
