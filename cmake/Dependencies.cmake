# Everything comes from scripts/setup.sh: FFmpeg through pkg-config (its prefix on PKG_CONFIG_PATH),
# and the newer Vulkan headers through KELVARIN_VULKAN_INCLUDE.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The setup may move to another FFmpeg (testing's, or trixie's after a fallback): a configure always
# takes the one the environment names, not the one an earlier configure found.
unset(__pkg_config_checked_FFMPEG CACHE)
if(WIN32)
  # The cross-built FFmpeg of scripts/setup-windows.sh, never the host's .pc files.
  set(KELVARIN_WINDOWS_FFMPEG "$ENV{KELVARIN_WINDOWS_FFMPEG}" CACHE PATH "FFmpeg cross-built for Windows")
  set(ENV{PKG_CONFIG_LIBDIR} "${KELVARIN_WINDOWS_FFMPEG}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat>=61 libavcodec>=61 libavutil>=59)
if(WIN32)
  # A target with KELVARIN_DELAY_LOAD_FFMPEG set (the plugin library) links FFmpeg's delay-load import
  # libraries instead, also through the subsystem libraries it links: it loads FFmpeg's DLLs itself.
  get_target_property(_ffmpeg_libs PkgConfig::FFMPEG INTERFACE_LINK_LIBRARIES)
  set(_delay_load "$<BOOL:$<TARGET_PROPERTY:KELVARIN_DELAY_LOAD_FFMPEG>>")
  set(_chosen "")
  foreach(lib ${_ffmpeg_libs})
    list(APPEND _chosen "$<$<NOT:${_delay_load}>:${lib}>")
  endforeach()
  foreach(lib avformat avcodec avutil)
    list(APPEND _chosen "$<${_delay_load}:${KELVARIN_WINDOWS_FFMPEG}/lib/delay/lib${lib}.a>")
  endforeach()
  list(APPEND _chosen "$<${_delay_load}:delayimp>")
  set_target_properties(PkgConfig::FFMPEG PROPERTIES INTERFACE_LINK_LIBRARIES "${_chosen}")
endif()

set(KELVARIN_VULKAN_INCLUDE "$ENV{KELVARIN_VULKAN_INCLUDE}" CACHE PATH "Vulkan headers (1.3.277 or newer)")
if(DEFINED ENV{KELVARIN_VULKAN_INCLUDE})
  set(KELVARIN_VULKAN_INCLUDE "$ENV{KELVARIN_VULKAN_INCLUDE}" CACHE PATH "Vulkan headers (1.3.277 or newer)" FORCE)
endif()
if(NOT EXISTS "${KELVARIN_VULKAN_INCLUDE}/vulkan/vulkan_core.h")
  message(FATAL_ERROR "Vulkan headers not found at '${KELVARIN_VULKAN_INCLUDE}'; run scripts/setup.sh (./run does)")
endif()
# The loader is bookworm's; only the headers are newer.
find_library(KELVARIN_VULKAN_LOADER NAMES vulkan vulkan-1 REQUIRED)
add_library(kv_vulkan INTERFACE)
target_include_directories(kv_vulkan SYSTEM INTERFACE "${KELVARIN_VULKAN_INCLUDE}")
target_link_libraries(kv_vulkan INTERFACE "${KELVARIN_VULKAN_LOADER}")

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

find_package(GTest REQUIRED)
include(GoogleTest)
find_package(benchmark QUIET)
