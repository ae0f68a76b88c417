#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, idempotently, after scripts/setup.sh.
#  - Debian packages: the mingw-w64 cross compiler (posix threads), its tools, Wine and Xvfb
#  - libx264, cross-built (only for the test FFmpeg: the encoder stand-in of the tests encodes with it)
#  - FFmpeg cross-built from the very source the Linux build used ($KELVARIN_FFMPEG_SOURCE): the test
#      build's (GPL, with libx264 and the programs), which the build and the tests use; with --product
#      also the product's (LGPL: what the package ships), which only `./run package` needs
#  - GoogleTest cross-built from Debian's /usr/src/googletest
#  - an import library for Wine's vulkan-1.dll
# Everything is cached under $KELVARIN_DEPS, keyed by what went into it. Prints one line per step that
# did work; on failure names the step and shows its log tail. Appends the environment to
# $KELVARIN_DEPS/env-windows.sh for ./run to source.
# shellcheck disable=SC2054  # commas separate the items of FFmpeg's component lists
set -euo pipefail

PRODUCT=0
[ "${1:-}" = "--product" ] && PRODUCT=1
DEPS=${KELVARIN_DEPS:-/opt/kelvarin-deps}
LOG_DIR=$DEPS/logs
SETUP_NAME=setup-windows STEP_LOG_PREFIX=win-
# shellcheck source=scripts/setup-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup-common.sh"
[ "$(id -u)" = 0 ] || die "must run as root (it installs Debian packages and writes $DEPS)"
[ -f "$DEPS/env.sh" ] || die "run scripts/setup.sh first: $DEPS/env.sh is missing"
# shellcheck disable=SC1091
source "$DEPS/env.sh"
[ -f "${KELVARIN_FFMPEG_SOURCE:-}" ] || die "the FFmpeg source tarball named by env.sh is missing: '${KELVARIN_FFMPEG_SOURCE:-}'"
mkdir -p "$LOG_DIR"
export DEBIAN_FRONTEND=noninteractive
JOBS=$(nproc)

# 1. Debian packages. Without --no-install-recommends Wine pulls in a hundred packages, among them
#    another libavcodec.
# lld: lld-link links the engine probe of the MSVC-boundary test (clang comes with scripts/setup.sh).
PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb googletest zip lld)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-windows: installing Debian packages: ${missing[*]}"
  step apt-update apt-get update
  step apt-install apt-get install -y --no-install-recommends "${missing[@]}"
fi

CROSS=x86_64-w64-mingw32
CC=$CROSS-gcc-posix
CXX=$CROSS-g++-posix
TOOLCHAIN=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/toolchains/mingw-w64.cmake
key() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }
FF_VERSION=$KELVARIN_FFMPEG_VERSION
VK_INCLUDE=$KELVARIN_VULKAN_INCLUDE

# 2. libx264 from the source of the machine's own release (bookworm), whose pool keeps it for the
#    release's life; testing's pool drops sources its indexes still list.
MIRROR=$(mirror_uri)
# Only what the stand-in encodes: 8-bit 4:2:0 (NV12); x264 would otherwise build every depth and format.
X264_CONFIGURE=(--host="$CROSS" --cross-prefix="$CROSS-" --enable-static --disable-cli --enable-pic --disable-opencl
  --bit-depth=8 --chroma-format=420)
X264=$DEPS/win-x264-$(key "${X264_CONFIGURE[@]}")
if [ ! -f "$X264/.done" ]; then
  echo "setup-windows: cross-building libx264 into $X264"
  suite_ready bookworm || die "the package lists of bookworm cannot be fetched (see $LOG_DIR/apt-bookworm-update.log)"
  SRC=$DEPS/src-win-x264; rm -rf "$SRC" "$X264"; mkdir -p "$SRC"
  # The pool may have dropped the .dsc and packaging files already: only the .orig tarball matters.
  (cd "$SRC" && suite_apt bookworm source --download-only x264 >"$LOG_DIR/win-x264-source.log" 2>&1) || true
  orig=$(compgen -G "$SRC/x264_*.orig.tar.*" | head -1 || true)
  [ -n "$orig" ] || { tail -n 20 "$LOG_DIR/win-x264-source.log" >&2; die "could not download x264's source"; }
  step x264-unpack tar -C "$SRC" -xf "$orig"
  dir=$(find "$SRC" -mindepth 1 -maxdepth 1 -type d | head -1)
  (cd "$dir" && step x264-configure env CC=$CC ./configure --prefix="$X264" "${X264_CONFIGURE[@]}")
  (cd "$dir" && step x264-make make -j"$JOBS")
  (cd "$dir" && step x264-install make install)
  rm -rf "$SRC"
  touch "$X264/.done"
fi

# 3. FFmpeg. Both builds share the cross options; the product's has only what the library uses.
FF_CROSS=(--enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix="$CROSS-"
  --cc="$CC" --cxx="$CXX" --enable-w32threads --disable-everything --disable-autodetect --disable-doc
  --disable-network --disable-avdevice --enable-shared --disable-static --enable-vulkan
  --extra-ldflags=-static)  # no libwinpthread-1.dll or libgcc DLL for the game to lack
# postproc left FFmpeg in 8.0 (older releases build it unless told not to); av1_vulkan came in 8.0.
FF_MAJOR=${FF_VERSION%%.*}
VULKAN_ENCODERS=h264_vulkan,hevc_vulkan
[ "$FF_MAJOR" -ge 8 ] && VULKAN_ENCODERS+=,av1_vulkan
[ "$FF_MAJOR" -lt 8 ] && FF_CROSS+=(--disable-postproc)
FF_PRODUCT=(--disable-programs --disable-avfilter --disable-swscale --disable-swresample
  --enable-encoder="aac,$VULKAN_ENCODERS" --enable-muxer=mp4,mov --enable-protocol=file)
# The tests read their recordings back through libavformat, in their own process (ffprobe is there to
# look at one by hand): no ffmpeg program, filters or scalers.
FF_TEST=(--enable-gpl --enable-libx264 --disable-avfilter --disable-swresample --disable-swscale
  --disable-ffmpeg --enable-ffprobe --disable-ffplay
  --enable-encoder="aac,$VULKAN_ENCODERS,libx264,mpeg4,rawvideo,pcm_s16le"
  --enable-decoder=aac,h264,hevc,mpeg4,rawvideo,pcm_s16le
  --enable-parser=aac,h264,hevc,mpeg4video
  --enable-demuxer=mov,rawvideo,pcm_s16le,wav,h264
  --enable-muxer=mp4,mov,rawvideo,null,framemd5,wav
  --enable-protocol=file,pipe
  --enable-bsf=h264_mp4toannexb,hevc_mp4toannexb,aac_adtstoasc --enable-hwaccel=)

# build_ffmpeg PREFIX NAME CONFIGURE...: one cross build of the kept source into PREFIX.
build_ffmpeg() {
  local prefix=$1 name=$2; shift 2
  [ -f "$prefix/.done" ] && return
  echo "setup-windows: cross-building FFmpeg $FF_VERSION ($name) into $prefix (a few minutes)"
  local src=$DEPS/src-win-ffmpeg-$name; rm -rf "$src" "$prefix"; mkdir -p "$src"
  step "ffmpeg-$name-unpack" tar -C "$src" -xf "$KELVARIN_FFMPEG_SOURCE"
  local dir; dir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -1)
  (cd "$dir" && step "ffmpeg-$name-configure" ./configure --prefix="$prefix" "${FF_CROSS[@]}" "$@" \
      --extra-cflags="-I$VK_INCLUDE")
  (cd "$dir" && step "ffmpeg-$name-make" make -j"$JOBS")
  (cd "$dir" && step "ffmpeg-$name-install" make install)
  rm -rf "$src"
  touch "$prefix/.done"
}
FF_SRC_KEY=$(basename "$KELVARIN_FFMPEG_SOURCE")
FF_PRODUCT_DIR=$DEPS/win-ffmpeg-$FF_VERSION-$(key "$FF_SRC_KEY" "$VK_INCLUDE" "${FF_CROSS[@]}" "${FF_PRODUCT[@]}")
FF_TEST_DIR=$DEPS/win-ffmpeg-test-$FF_VERSION-$(key "$FF_SRC_KEY" "$VK_INCLUDE" "$X264" "${FF_CROSS[@]}" "${FF_TEST[@]}")
[ "$PRODUCT" = 1 ] && build_ffmpeg "$FF_PRODUCT_DIR" product "${FF_PRODUCT[@]}"
PKG_CONFIG_LIBDIR=$X264/lib/pkgconfig build_ffmpeg "$FF_TEST_DIR" test "${FF_TEST[@]}" \
  --extra-cflags="-I$X264/include" --extra-ldflags="-L$X264/lib" --pkg-config=pkg-config

# Delay-load import libraries for the DLLs the library calls: the library loads them from its own
# folder on first use (src/dll_search_windows.cpp).
delay_libs() {
  local prefix=$1
  [ -f "$prefix/lib/delay/.done" ] && return
  rm -rf "$prefix/lib/delay"; mkdir -p "$prefix/lib/delay"
  local lib dll
  for lib in avcodec avformat avutil; do
    dll=$(basename "$(compgen -G "$prefix/bin/$lib-*.dll" | head -1)")
    (cd "$prefix/lib/delay" && step "delay-$lib-gendef" gendef "$prefix/bin/$dll")
    step "delay-$lib" $CROSS-dlltool -d "$prefix/lib/delay/${dll%.dll}.def" -D "$dll" -y "$prefix/lib/delay/lib$lib.a"
  done
  touch "$prefix/lib/delay/.done"
}
delay_libs "$FF_TEST_DIR"

# 4. GoogleTest, cross-built (static, like everything the Windows build links).
# (The toolchain file by content: the checkout's path must not make another copy.)
GTEST=$DEPS/win-googletest-$(key "$(dpkg-query -W -f='${Version}' googletest)" "$(sha256sum <"$TOOLCHAIN")")
if [ ! -f "$GTEST/.done" ]; then
  echo "setup-windows: cross-building GoogleTest into $GTEST"
  rm -rf "$GTEST" "$DEPS/build-win-googletest"
  step gtest-configure cmake -S /usr/src/googletest -B "$DEPS/build-win-googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$GTEST"
  step gtest-build cmake --build "$DEPS/build-win-googletest" -j"$JOBS"
  step gtest-install cmake --install "$DEPS/build-win-googletest"
  rm -rf "$DEPS/build-win-googletest"
  touch "$GTEST/.done"
fi

# 5. An import library for Wine's vulkan-1.dll: the library calls vk* directly, as it does on Linux.
WINE_DLLS=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
VKLIB=$DEPS/win-vulkan-$(key "$(sha256sum "$WINE_DLLS/vulkan-1.dll")")
if [ ! -f "$VKLIB/.done" ]; then
  echo "setup-windows: making the vulkan-1.dll import library in $VKLIB"
  rm -rf "$VKLIB"; mkdir -p "$VKLIB/lib"
  (cd "$VKLIB" && step vulkan-gendef gendef "$WINE_DLLS/vulkan-1.dll")
  step vulkan-dlltool $CROSS-dlltool -d "$VKLIB/vulkan-1.def" -D vulkan-1.dll -l "$VKLIB/lib/libvulkan-1.a"
  touch "$VKLIB/.done"
fi

WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || die "Wine is missing at $WINE"
cat >"$DEPS/env-windows.sh.tmp" <<ENV
# Written by scripts/setup-windows.sh
export KELVARIN_WINDOWS_FFMPEG="$FF_TEST_DIR"
export KELVARIN_WINDOWS_FFMPEG_PRODUCT="$FF_PRODUCT_DIR"
export KELVARIN_WINDOWS_PREFIXES="$FF_TEST_DIR;$GTEST;$VKLIB"
export KELVARIN_WINE="$WINE"
export KELVARIN_WINE_SERVER="$(dirname "$WINE")/wineserver"
export KELVARIN_WINE_DLLS="$WINE_DLLS"
ENV
mv "$DEPS/env-windows.sh.tmp" "$DEPS/env-windows.sh"
