# Compiles the engine probe with clang's MSVC target and writes its table-layout dump as a C++
# string literal, for the slot test to embed.
#   -DCLANGXX=<clang++> -DSOURCE=<engine_probe.cpp> -DOUTPUT=<msvc_layouts.inc>
execute_process(
  COMMAND ${CLANGXX} -std=c++20 --target=x86_64-pc-windows-msvc -ffreestanding -fno-exceptions -fno-rtti
          -Xclang -fdump-vtable-layouts -c ${SOURCE} -o ${OUTPUT}.obj
  OUTPUT_VARIABLE dump
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang could not compile ${SOURCE} for the MSVC target")
endif()
file(WRITE ${OUTPUT} "R\"msvc_layouts(${dump})msvc_layouts\"\n")
