#!/usr/bin/env bash
# Installs everything the build and the tests need, idempotently.
#  - Debian packages (build tools, Vulkan loader/tools/validation, test libraries)
#  - Mesa's software Vulkan driver (lavapipe) from bookworm-backports, for its headless surface
#  - Newer Vulkan headers and FFmpeg's source from Debian testing (FFmpeg 9, headers 1.4.317 or newer,
#    which av1_vulkan needs), or from trixie (FFmpeg 7.1, headers 1.4.309, no av1_vulkan) when testing's
#    cannot be fetched; FFmpeg built with Vulkan and cached outside the checkout
# Prints one line per step that did work, on standard error (standard output belongs to the plugin's
# event lines); on failure names the step, the command and its output tail.
# Writes the resulting environment to $KELVARIN_DEPS/env.sh for ./run to source.
# shellcheck disable=SC2054  # commas separate the items of FFmpeg's component lists
set -euo pipefail

DEPS=${KELVARIN_DEPS:-/opt/kelvarin-deps}
LOG_DIR=$DEPS/logs

SETUP_NAME=setup
# shellcheck source=scripts/setup-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup-common.sh"
[ "$(id -u)" = 0 ] || die "must run as root (it installs Debian packages and writes $DEPS); run it with sudo or as root"
mkdir -p "$DEPS" "$LOG_DIR"

MIRROR=$(mirror_uri)
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(g++ cmake make pkg-config nasm xz-utils ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev libzydis-dev
  libvulkan-dev glslang-tools spirv-tools vulkan-tools vulkan-validationlayers
  libx264-dev libx265-dev libaom-dev libdav1d-dev
  clang llvm  # clang's MSVC target and llvm-nm: the tests of the boundary with the MSVC-built game
  gdb  # reads the class layouts in the game's Linux libraries' debug information (tests/sdk)
  clang-format shellcheck)  # the test command's checks of the sources' format and the shell scripts

# 1. bookworm-backports for lavapipe with VK_EXT_headless_surface.
BACKPORTS=/etc/apt/sources.list.d/kelvarin-backports.list
if [ ! -f "$BACKPORTS" ]; then
  echo "deb $MIRROR bookworm-backports main" >"$BACKPORTS"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
lvp_ok=0
dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null | grep -q bpo && lvp_ok=1
if [ ${#missing[@]} -gt 0 ] || [ $lvp_ok = 0 ]; then
  echo >&2 "setup: installing Debian packages: ${missing[*]}$([ $lvp_ok = 0 ] && echo ' mesa-vulkan-drivers (backports)')"
  # Only when something is missing, so a set-up machine needs no network at all.
  step apt-update apt-get update
  [ ${#missing[@]} -gt 0 ] && step apt-install apt-get install -y --no-install-recommends "${missing[@]}"
  [ $lvp_ok = 0 ] && step apt-install-lavapipe apt-get install -y --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
fi

# 2. Private apt configurations for Debian's stable and testing suites: see setup-common.sh.

# 3. The Vulkan headers and the FFmpeg source: from testing when both can be fetched and are the
#    versions this project is built and tested with, otherwise trixie's. The headers are unpacked,
#    not installed; the FFmpeg .orig tarball is kept in $DEPS/sources for every build that needs it
#    (the Linux one below, the Windows cross-build). Only the .orig is used: testing's packaging
#    files leave the pool before the tarball does.
TESTING=${KELVARIN_TESTING_SUITE:-forky}
SOURCES=$DEPS/sources
mkdir -p "$SOURCES"

# fetch_headers SUITE MIN_MINOR MIN_PATCH: unpacks the suite's libvulkan-dev into $SOURCES and prints
# the header directory; false unless they are 1.MIN_MINOR.x with x >= MIN_PATCH.
fetch_headers() {
  local suite=$1 minor=$2 patch=$3 dl=$DEPS/dl-vkh-$1 deb version
  rm -rf "$dl"; mkdir -p "$dl"
  (cd "$dl" && suite_apt "$suite" download libvulkan-dev) >"$LOG_DIR/vkh-$suite.log" 2>&1 || return 1
  deb=$(compgen -G "$dl/libvulkan-dev_*.deb" | head -1)
  [ -n "$deb" ] || return 1
  version=$(dpkg-deb -f "$deb" Version | sed -E 's/^([0-9]+\.[0-9]+\.[0-9]+).*/\1/')
  local dir=$SOURCES/vulkan-headers-$version
  if [ ! -f "$dir/.done" ]; then
    rm -rf "$dir"
    dpkg -x "$deb" "$dir" >>"$LOG_DIR/vkh-$suite.log" 2>&1 || return 1
    touch "$dir/.done"
  fi
  rm -rf "$dl"
  local got
  got=$(awk '$1 == "#define" && $2 == "VK_HEADER_VERSION" { print $3; exit }' "$dir/usr/include/vulkan/vulkan_core.h")
  case $version in 1.$minor.*) ;; *) return 1 ;; esac
  [ "${got:-0}" -ge "$patch" ] || return 1
  echo "$dir/usr/include"
}

# fetch_ffmpeg SUITE MAJOR_PATTERN: puts the suite's ffmpeg_<version>.orig.tar.xz into $SOURCES and
# prints its path; false unless its version matches MAJOR_PATTERN (e.g. '9.*').
fetch_ffmpeg() {
  local suite=$1 pattern=$2 dl=$DEPS/dl-ffmpeg-$1 uri name
  uri=$(suite_apt "$suite" source --print-uris ffmpeg 2>/dev/null | awk -F"'" '/\.orig\.tar\.xz/ { print $2; exit }')
  name=$(basename "${uri:-none}")
  # shellcheck disable=SC2254  # the version pattern is a glob
  case $name in ffmpeg_$pattern.orig.tar.xz) ;; *) return 1 ;; esac
  if [ ! -f "$SOURCES/$name" ]; then
    rm -rf "$dl"; mkdir -p "$dl"
    # apt-get source fails as a whole when a packaging file has left the pool; the .orig is what
    # counts, and apt has checked its hash when it is there.
    (cd "$dl" && suite_apt "$suite" source --download-only ffmpeg) >"$LOG_DIR/ffmpeg-$suite.log" 2>&1 || true
    [ -f "$dl/$name" ] || return 1
    mv "$dl/$name" "$SOURCES/$name"
    rm -rf "$dl"
  fi
  echo "$SOURCES/$name"
}

SELECTED=$DEPS/selected-sources
if [ -f "$SELECTED" ] && [ -z "${KELVARIN_REFRESH_SOURCES:-}" ]; then
  # A machine that is set up keeps its choice and needs no network (KELVARIN_REFRESH_SOURCES=1 asks again).
  # shellcheck disable=SC1090
  source "$SELECTED"
else
  FF_ORIG="" VK_INCLUDE="" reason=""
  if ! suite_ready "$TESTING"; then
    reason="the package lists of '$TESTING' cannot be fetched"
  elif ! VK_INCLUDE=$(fetch_headers "$TESTING" 4 317); then
    reason="'$TESTING' has no libvulkan-dev 1.4.x (x >= 317) that can be fetched"
  elif ! FF_ORIG=$(fetch_ffmpeg "$TESTING" '9.*'); then
    reason="'$TESTING' has no FFmpeg 9 source (.orig.tar.xz) that can be fetched"
  fi
  if [ -n "$reason" ]; then
    echo "setup: $reason; falling back to trixie's FFmpeg 7.1 and Vulkan headers (this FFmpeg has no av1_vulkan)" >&2
    suite_ready trixie || die "the package lists of trixie cannot be fetched either (see $LOG_DIR/apt-trixie-update.log)"
    VK_INCLUDE=$(fetch_headers trixie 4 277) || die "trixie's Vulkan headers cannot be fetched (see $LOG_DIR/vkh-trixie.log)"
    FF_ORIG=$(fetch_ffmpeg trixie '7.1*') || die "trixie's FFmpeg 7.1 source cannot be fetched (see $LOG_DIR/ffmpeg-trixie.log)"
  fi
  printf 'FF_ORIG=%q\nVK_INCLUDE=%q\n' "$FF_ORIG" "$VK_INCLUDE" >"$SELECTED"
fi
FF_VERSION=$(basename "$FF_ORIG" .orig.tar.xz); FF_VERSION=${FF_VERSION#ffmpeg_}
FF_MAJOR=${FF_VERSION%%.*}
VKH_VERSION=$(basename "$(dirname "$(dirname "$VK_INCLUDE")")"); VKH_VERSION=${VKH_VERSION#vulkan-headers-}

# 4. FFmpeg built from that source, keyed by its version, the headers and the configure line.
# Software encoders and decoders are for the tests only (they stand in for the GPU's encoders and
# read the recordings back); FFmpeg with them is GPL and never ships with the product.
FF_ENCODERS=aac,h264_vulkan,hevc_vulkan,libx264,libx265,libaom_av1,mpeg4,rawvideo,pcm_s16le
[ "$FF_MAJOR" -ge 8 ] && FF_ENCODERS+=,av1_vulkan
FF_CONFIGURE=(--disable-everything --disable-autodetect --disable-doc --disable-network
  --disable-avdevice --enable-shared --disable-static
  --enable-gpl --enable-libx264 --enable-libx265 --enable-libaom --enable-libdav1d --enable-vulkan
  --enable-avfilter --enable-swresample --enable-swscale
  --enable-ffmpeg --enable-ffprobe --disable-ffplay
  --enable-encoder="$FF_ENCODERS"
  --enable-decoder=aac,h264,hevc,libdav1d,mpeg4,rawvideo,pcm_s16le
  --enable-parser=aac,h264,hevc,av1,mpeg4video
  --enable-demuxer=mov,rawvideo,pcm_s16le,wav,h264
  --enable-muxer=mp4,mov,rawvideo,null,framemd5,wav
  --enable-protocol=file,pipe
  --enable-filter=null,anull,format,aformat,aresample,scale,copy,buffer,buffersink,abuffer,abuffersink,hwdownload,hwupload
  --enable-bsf=h264_mp4toannexb,hevc_mp4toannexb,aac_adtstoasc
  --enable-hwaccel=)
# postproc left FFmpeg in 8.0; older releases build it unless told not to.
[ "$FF_MAJOR" -lt 8 ] && FF_CONFIGURE+=(--disable-postproc)
FF_KEY=$(printf '%s\n' "$FF_VERSION" "$VKH_VERSION" "${FF_CONFIGURE[@]}" | sha256sum | cut -c1-12)
FF=$DEPS/ffmpeg-$FF_VERSION-$FF_KEY
if [ ! -f "$FF/.done" ]; then
  echo "setup: building FFmpeg $FF_VERSION (Vulkan headers $VKH_VERSION) into $FF (a few minutes)" >&2
  SRC=$DEPS/src-ffmpeg; rm -rf "$SRC"; mkdir -p "$SRC"
  step ffmpeg-unpack tar -C "$SRC" -xf "$FF_ORIG"
  dir=$(find "$SRC" -maxdepth 1 -type d -name 'ffmpeg-*' | head -1)
  rm -rf "$FF"
  (cd "$dir" && step ffmpeg-configure ./configure --prefix="$FF" "${FF_CONFIGURE[@]}" \
      --extra-cflags="-I$VK_INCLUDE" --extra-ldflags="-Wl,-rpath,$FF/lib")
  (cd "$dir" && step ffmpeg-make make -j"$(nproc)")
  (cd "$dir" && step ffmpeg-install make install)
  rm -rf "$SRC"
  touch "$FF/.done"
fi

LVP_ICD=$(compgen -G "/usr/share/vulkan/icd.d/lvp_icd*.json" | head -1 || true)
[ -n "$LVP_ICD" ] || die "lavapipe's ICD file is missing from /usr/share/vulkan/icd.d"

cat >"$DEPS/env.sh.tmp" <<ENV
# Written by scripts/setup.sh
export KELVARIN_FFMPEG_PREFIX="$FF"
export KELVARIN_VULKAN_INCLUDE="$VK_INCLUDE"
export KELVARIN_FFMPEG_SOURCE="$FF_ORIG"
export KELVARIN_FFMPEG_VERSION="$FF_VERSION"
export PKG_CONFIG_PATH="$FF/lib/pkgconfig\${PKG_CONFIG_PATH:+:\$PKG_CONFIG_PATH}"
export PATH="$FF/bin:\$PATH"
export LD_LIBRARY_PATH="$FF/lib\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
export VK_ICD_FILENAMES="$LVP_ICD"
export VK_DRIVER_FILES="$LVP_ICD"
ENV
mv "$DEPS/env.sh.tmp" "$DEPS/env.sh"
