#!/usr/bin/env bash
# Installs everything the build and the tests need, idempotently.
#  - Debian packages (build tools, Vulkan loader/tools/validation, test libraries)
#  - Mesa's software Vulkan driver (lavapipe) from bookworm-backports, for its headless surface
#  - Newer Vulkan headers unpacked from trixie (FFmpeg 7.1 needs >= 1.3.277)
#  - FFmpeg 7.1.x built from trixie's source with Vulkan, cached outside the checkout
# Prints one line per step that did work; on failure names the step, the command and its output tail.
# Writes the resulting environment to $KELVARIN_DEPS/env.sh for ./run to source.
set -euo pipefail

DEPS=${KELVARIN_DEPS:-/opt/kelvarin-deps}
LOG_DIR=$DEPS/logs
QUIET=${KELVARIN_SETUP_QUIET:-1}

die() { echo "setup: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "must run as root (it installs Debian packages and writes $DEPS); run it with sudo or as root"
mkdir -p "$DEPS" "$LOG_DIR"

# step NAME CMD...: runs CMD with its output in a log; on failure shows which step, the command and the log tail.
step() {
  local name=$1; shift
  local log="$LOG_DIR/$name.log"
  if ! "$@" >"$log" 2>&1; then
    echo "setup: step '$name' failed: $*" >&2
    echo "---- last lines of $log ----" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# The mirror comes from the machine's own apt configuration; no host name is written here.
mirror_uri() {
  local uri=""
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    uri=$(awk '
      /^URIs:/ { u=$2 }
      /^Suites:/ { for (i=2;i<=NF;i++) if ($i=="bookworm") found=u }
      /^$/ { u="" }
      END { if (found) print found }' /etc/apt/sources.list.d/*.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $3=="bookworm" { print $2; exit }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || die "cannot find the Debian mirror for bookworm in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources"
  echo "$uri"
}

MIRROR=$(mirror_uri)
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(g++ cmake make pkg-config nasm xz-utils ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev libzydis-dev
  libvulkan-dev glslang-tools spirv-tools vulkan-tools vulkan-validationlayers
  libx264-dev
  clang llvm)  # clang's MSVC target and llvm-nm: the tests of the boundary with the MSVC-built game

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
  echo "setup: installing Debian packages: ${missing[*]}$([ $lvp_ok = 0 ] && echo ' mesa-vulkan-drivers (backports)')"
  # Only when something is missing, so a set-up machine needs no network at all.
  step apt-update apt-get update
  [ ${#missing[@]} -gt 0 ] && step apt-install apt-get install -y --no-install-recommends "${missing[@]}"
  [ $lvp_ok = 0 ] && step apt-install-lavapipe apt-get install -y --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
fi

# 2. A private apt configuration for trixie: never added to the system's sources.
TRIXIE=$DEPS/apt-trixie
trixie_apt() {
  apt-get -o Dir::Etc::sourcelist="$TRIXIE/sources.list" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$TRIXIE/lists" -o Dir::Cache="$TRIXIE/cache" \
    -o Debug::NoLocking=1 "$@"
}
trixie_ready() {
  if [ ! -f "$TRIXIE/.updated" ]; then
    mkdir -p "$TRIXIE/lists/partial" "$TRIXIE/cache/archives/partial"
    printf 'deb %s trixie main\ndeb-src %s trixie main\n' "$MIRROR" "$MIRROR" >"$TRIXIE/sources.list"
    step trixie-update trixie_apt update
    touch "$TRIXIE/.updated"
  fi
}

# 3. Vulkan headers from trixie, unpacked (not installed).
VKH_VERSION=1.4.309
VKH=$DEPS/vulkan-headers-$VKH_VERSION
if [ ! -f "$VKH/.done" ]; then
  echo "setup: unpacking trixie's Vulkan headers"
  trixie_ready
  rm -rf "$VKH" "$DEPS/dl-vkh"; mkdir -p "$DEPS/dl-vkh"
  (cd "$DEPS/dl-vkh" && step vkh-download trixie_apt download libvulkan-dev)
  step vkh-unpack dpkg -x "$(ls "$DEPS"/dl-vkh/libvulkan-dev_*.deb | head -1)" "$VKH"
  got=$(grep -m1 -o 'VK_HEADER_VERSION [0-9]*' "$VKH/usr/include/vulkan/vulkan_core.h" | awk '{print $2}')
  [ "${got:-0}" -ge 277 ] || die "trixie's Vulkan headers are too old (header version $got)"
  touch "$VKH/.done"
fi
VK_INCLUDE=$VKH/usr/include

# 4. FFmpeg 7.1.x from trixie's source, keyed by version and configure line.
FF_CONFIGURE=(--disable-everything --disable-autodetect --disable-doc --disable-network
  --disable-avdevice --disable-postproc --enable-shared --disable-static
  --enable-gpl --enable-libx264 --enable-vulkan
  --enable-avfilter --enable-swresample --enable-swscale
  --enable-ffmpeg --enable-ffprobe --disable-ffplay
  --enable-encoder=aac,h264_vulkan,hevc_vulkan,libx264,mpeg4,rawvideo,pcm_s16le
  --enable-decoder=aac,h264,hevc,mpeg4,rawvideo,pcm_s16le
  --enable-parser=aac,h264,hevc,mpeg4video
  --enable-demuxer=mov,rawvideo,pcm_s16le,wav,h264
  --enable-muxer=mp4,mov,rawvideo,null,framemd5,wav
  --enable-protocol=file,pipe
  --enable-filter=null,anull,format,aformat,aresample,scale,copy,buffer,buffersink,abuffer,abuffersink,hwdownload,hwupload
  --enable-bsf=h264_mp4toannexb,hevc_mp4toannexb,aac_adtstoasc
  --enable-hwaccel=)
FF_SERIES=7.1
# The source tarball is kept: the Windows cross build (scripts/setup-windows.sh) builds the same source.
FF_SOURCES=$DEPS/sources
ff_orig() { ls "$FF_SOURCES"/ffmpeg_"$FF_SERIES"*.orig.tar.xz 2>/dev/null | head -1; }
if [ -z "$(ff_orig)" ]; then
  echo "setup: downloading FFmpeg $FF_SERIES source from trixie"
  trixie_ready
  DL=$DEPS/dl-ffmpeg; rm -rf "$DL"; mkdir -p "$DL" "$FF_SOURCES"
  (cd "$DL" && step ffmpeg-source trixie_apt source --download-only ffmpeg)
  orig=$(ls "$DL"/ffmpeg_"$FF_SERIES"*.orig.tar.xz 2>/dev/null | head -1)
  [ -n "$orig" ] || die "trixie's FFmpeg source is not $FF_SERIES.x: $(ls "$DL")"
  mv "$orig" "$FF_SOURCES/" && rm -rf "$DL"
fi
FF_SOURCE=$(ff_orig)
FF_VERSION=$(basename "$FF_SOURCE" .orig.tar.xz); FF_VERSION=${FF_VERSION#ffmpeg_}
FF_KEY=$(printf '%s\n' "$FF_SERIES" "$VKH_VERSION" "${FF_CONFIGURE[@]}" | sha256sum | cut -c1-12)
FF=$DEPS/ffmpeg-$FF_SERIES-$FF_KEY
if [ ! -f "$FF/.done" ]; then
  echo "setup: building FFmpeg $FF_VERSION from trixie's source into $FF (a few minutes)"
  SRC=$DEPS/src-ffmpeg; rm -rf "$SRC"; mkdir -p "$SRC"
  step ffmpeg-unpack tar -C "$SRC" -xf "$FF_SOURCE"
  dir=$(find "$SRC" -maxdepth 1 -type d -name 'ffmpeg-*' | head -1)
  rm -rf "$FF"
  (cd "$dir" && step ffmpeg-configure ./configure --prefix="$FF" "${FF_CONFIGURE[@]}" \
      --extra-cflags="-I$VK_INCLUDE" --extra-ldflags="-Wl,-rpath,$FF/lib")
  (cd "$dir" && step ffmpeg-make make -j"$(nproc)")
  (cd "$dir" && step ffmpeg-install make install)
  rm -rf "$SRC"
  touch "$FF/.done"
fi

LVP_ICD=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -1)
[ -n "$LVP_ICD" ] || die "lavapipe's ICD file is missing from /usr/share/vulkan/icd.d"

cat >"$DEPS/env.sh.tmp" <<ENV
# Written by scripts/setup.sh
export KELVARIN_FFMPEG_PREFIX="$FF"
export KELVARIN_VULKAN_INCLUDE="$VK_INCLUDE"
export KELVARIN_FFMPEG_SOURCE="$FF_SOURCE"
export KELVARIN_FFMPEG_VERSION="$FF_VERSION"
export PKG_CONFIG_PATH="$FF/lib/pkgconfig\${PKG_CONFIG_PATH:+:\$PKG_CONFIG_PATH}"
export PATH="$FF/bin:\$PATH"
export LD_LIBRARY_PATH="$FF/lib\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
export VK_ICD_FILENAMES="$LVP_ICD"
export VK_DRIVER_FILES="$LVP_ICD"
ENV
mv "$DEPS/env.sh.tmp" "$DEPS/env.sh"
