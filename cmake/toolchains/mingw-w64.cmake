# Cross build for Windows x86-64 with Debian's mingw-w64 (posix threads flavour, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVARIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVARIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${KELVARIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${KELVARIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KELVARIN_MINGW_TRIPLE}-ar)
set(CMAKE_RANLIB ${KELVARIN_MINGW_TRIPLE}-ranlib)

# Libraries and packages come from the cross prefixes scripts/setup-windows.sh writes, never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVARIN_MINGW_TRIPLE} $ENV{KELVARIN_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run under Wine, each with the validation layer's findings of its own
# (wine_test_program.sh). The programs Wine failed to launch, and that were started again, are listed in
# the build folder's wine-relaunches.log, which `./run test windows` counts.
find_program(KELVARIN_WINE wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KELVARIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine_test_program.sh --relaunch-log
                                    ${CMAKE_BINARY_DIR}/wine-relaunches.log)
endif()

# Every module carries its own C++ runtime: no libstdc++-6, libgcc_s or libwinpthread-1 DLL to ship or
# to find (only -static drops winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -pthread")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -pthread")
# Tests are listed when ctest runs them, under the Wine that runs them, not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
