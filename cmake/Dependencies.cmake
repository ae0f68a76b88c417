# Everything comes from scripts/setup.sh: FFmpeg through pkg-config (its prefix on PKG_CONFIG_PATH),
# and the newer Vulkan headers through KELVARIN_VULKAN_INCLUDE.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The setup may move to another FFmpeg (testing's, or trixie's after a fallback): a configure always
# takes the one the environment names, not the one an earlier configure found.
unset(__pkg_config_checked_FFMPEG CACHE)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat>=61 libavcodec>=61 libavutil>=59)

set(KELVARIN_VULKAN_INCLUDE "$ENV{KELVARIN_VULKAN_INCLUDE}" CACHE PATH "Vulkan headers (1.3.277 or newer)")
if(DEFINED ENV{KELVARIN_VULKAN_INCLUDE})
  set(KELVARIN_VULKAN_INCLUDE "$ENV{KELVARIN_VULKAN_INCLUDE}" CACHE PATH "Vulkan headers (1.3.277 or newer)" FORCE)
endif()
if(NOT EXISTS "${KELVARIN_VULKAN_INCLUDE}/vulkan/vulkan_core.h")
  message(FATAL_ERROR "Vulkan headers not found at '${KELVARIN_VULKAN_INCLUDE}'; run scripts/setup.sh (./run does)")
endif()
# The loader is bookworm's; only the headers are newer.
find_library(KELVARIN_VULKAN_LOADER NAMES vulkan REQUIRED)
add_library(kv_vulkan INTERFACE)
target_include_directories(kv_vulkan SYSTEM INTERFACE "${KELVARIN_VULKAN_INCLUDE}")
target_link_libraries(kv_vulkan INTERFACE "${KELVARIN_VULKAN_LOADER}")

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

find_package(GTest REQUIRED)
include(GoogleTest)
find_package(benchmark QUIET)
