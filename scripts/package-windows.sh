#!/usr/bin/env bash
# package-windows.sh BUILD_DIR ZIP: the player's package, laid out as the game folder expects it, all
# under addons/ so that nothing of the game's is replaced:
#   addons/kelvarin.dll, the FFmpeg DLLs it loads (the LGPL build of scripts/setup-windows.sh),
#   addons/kelvarin.vdf (makes the engine load the plugin at start),
#   addons/kelvarin/README.txt (CRLF line ends), addons/kelvarin/LICENSE.txt (kelvarin's, MIT),
#   addons/kelvarin/ffmpeg/COPYING.LGPLv2.1.txt and BUILD.txt (which FFmpeg, its configure line and
#   where its source is).
# Refuses to package a DLL that imports anything beyond Windows' own DLLs, the game's (tier0, vstdlib,
# steam_api64), vulkan-1.dll and the DLLs in the package, an FFmpeg that is not under the LGPL, or a
# package without any of the texts above.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1 zip=$(realpath -m "$2")
: "${KELVARIN_WINDOWS_FFMPEG_PRODUCT:?source env-windows.sh first}" "${KELVARIN_WINE_DLLS:?}"
: "${KELVARIN_FFMPEG_SOURCE:?source env.sh first}" "${KELVARIN_FFMPEG_VERSION:?}"
die() { echo "package: $*" >&2; exit 1; }

for text in "$ROOT/LICENSE" "$ROOT/package/README.txt"; do
  [ -s "$text" ] || die "$text is missing or empty: the package ships it"
done
stage=$(mktemp -d); trap 'rm -rf "$stage"' EXIT
docs=$stage/addons/kelvarin
mkdir -p "$docs/ffmpeg"
cp "$build/src/kelvarin.dll" "$stage/addons/"
for lib in avcodec avformat avutil; do
  cp "$(compgen -G "$KELVARIN_WINDOWS_FFMPEG_PRODUCT/bin/$lib-*.dll" | head -1)" "$stage/addons/"
done
cp "$ROOT/package/kelvarin.vdf" "$stage/addons/"
# Windows' own editors and the game's players read text with CRLF line ends.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$ROOT/package/README.txt" "$docs/README.txt"
crlf "$ROOT/LICENSE" "$docs/LICENSE.txt"

# FFmpeg's licence, and which FFmpeg it is, as the DLLs themselves say: avutil carries the licence
# and the configure line it was built with.
avutil=$(compgen -G "$stage/addons/avutil-*.dll" | head -1)
ffmpeg_licence=$(strings -n 8 "$avutil" | sed -n 's/^libavutil license: //p' | head -1)
[ "$ffmpeg_licence" = "LGPL version 2.1 or later" ] ||
  die "the FFmpeg to ship is under '$ffmpeg_licence', not the LGPL 2.1 or later: it cannot ship as it is"
configure_line=$(strings -n 8 "$avutil" | grep -m1 -e '--target-os=mingw32' || true)
[ -n "$configure_line" ] || die "$(basename "$avutil") does not say how FFmpeg was configured"
source_dir=ffmpeg-$KELVARIN_FFMPEG_VERSION
tar -xOJf "$KELVARIN_FFMPEG_SOURCE" "$source_dir/COPYING.LGPLv2.1" >"$stage/lgpl.txt" ||
  die "FFmpeg's source $KELVARIN_FFMPEG_SOURCE holds no $source_dir/COPYING.LGPLv2.1"
crlf "$stage/lgpl.txt" "$docs/ffmpeg/COPYING.LGPLv2.1.txt"
cat >"$stage/build.txt" <<BUILD
The FFmpeg libraries in this folder (avcodec, avformat and avutil) are FFmpeg $KELVARIN_FFMPEG_VERSION,
under the GNU Lesser General Public License version 2.1 or later (COPYING.LGPLv2.1.txt beside this file).

Source: FFmpeg $KELVARIN_FFMPEG_VERSION, unchanged, from the tarball $(basename "$KELVARIN_FFMPEG_SOURCE")
(SHA-256 $(sha256sum "$KELVARIN_FFMPEG_SOURCE" | cut -d' ' -f1)) of Debian's source package "ffmpeg".
FFmpeg publishes the same release at https://ffmpeg.org/releases/ffmpeg-$KELVARIN_FFMPEG_VERSION.tar.xz
and its history at https://git.ffmpeg.org/ffmpeg.git (tag n$KELVARIN_FFMPEG_VERSION).

Cross-built for Windows x86-64 with mingw-w64, configured with:
./configure $configure_line
BUILD
crlf "$stage/build.txt" "$docs/ffmpeg/BUILD.txt"
rm -f "$stage/lgpl.txt" "$stage/build.txt"
for text in README.txt LICENSE.txt ffmpeg/COPYING.LGPLv2.1.txt ffmpeg/BUILD.txt; do
  [ -s "$docs/$text" ] || die "addons/kelvarin/$text is missing or empty"
done
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$docs/ffmpeg/COPYING.LGPLv2.1.txt" || die "COPYING.LGPLv2.1.txt is not the LGPL"
grep -q "^MIT License" "$docs/LICENSE.txt" || die "LICENSE.txt is not kelvarin's MIT licence"

# Imports, normal and delay-loaded, of every DLL in the package.
game_dlls="tier0.dll vstdlib.dll steam_api64.dll vulkan-1.dll"
shipped=$(cd "$stage/addons" && printf '%s\n' ./*.dll | xargs -n1 basename)
for dll in "$stage"/addons/*.dll; do
  for import in $(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ { print $3 }'); do
    lower=${import,,}
    case " $game_dlls " in *" $lower "*) continue ;; esac
    grep -qix "$import" <<<"$shipped" && continue
    # Windows' own DLLs: those Wine provides as part of Windows.
    [ -n "$(find "$KELVARIN_WINE_DLLS" -maxdepth 1 -iname "$import" -print -quit)" ] && continue
    die "$(basename "$dll") imports $import, which neither Windows, the game nor the package provides"
  done
done

# The library loads FFmpeg's DLLs on first use (delay-loaded, src/dll_search_windows.cpp): objdump does
# not list those imports. It was linked against the test build's delay-load import libraries, so each
# function it takes from one must be exported by the DLL of that name in the package.
library=$build/src/kelvarin.dll  # with its symbols: the package's copy is stripped below
taken=$(x86_64-w64-mingw32-nm "$library" | awk '$3 ~ /^__imp_/ { print $3 }' | sort -u)
delayed=0
for import_lib in "$KELVARIN_WINDOWS_FFMPEG"/lib/delay/lib*.a; do
  name=$(basename "$import_lib" .a); name=${name#lib}
  used=$(comm -12 <(x86_64-w64-mingw32-nm "$import_lib" | awk '$3 ~ /^__imp_/ { print $3 }' | sort -u) - <<<"$taken")
  [ -n "$used" ] || continue
  delayed=$((delayed + 1))
  dll=$(compgen -G "$stage/addons/$name-*.dll" | head -1 || true)
  [ -n "$dll" ] || die "kelvarin.dll delay-loads $name, which the package does not ship"
  exported=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    awk '/\[/ { print "__imp_" $NF }' | sort -u)
  missing=$(comm -23 <(echo "$used") <(echo "$exported"))
  [ -z "$missing" ] || die "$(basename "$dll") of the package lacks what kelvarin.dll takes from it: ${missing//__imp_/}"
done
[ "$delayed" -gt 0 ] || die "kelvarin.dll takes nothing from FFmpeg's delay-load libraries: was it linked as expected?"

# The player gets the library without its debugging information (a tenth of the size).
x86_64-w64-mingw32-strip --strip-debug "$stage/addons/kelvarin.dll"

mkdir -p "$(dirname "$zip")"; rm -f "$zip"
(cd "$stage" && zip -qr "$zip" addons)
echo "package: wrote $zip" >&2
(cd "$stage" && find addons -type f | sort) >&2
