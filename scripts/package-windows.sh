#!/usr/bin/env bash
# package-windows.sh BUILD_DIR ZIP: the player's package, laid out as the game folder expects it:
#   addons/kelvarin.dll, the FFmpeg DLLs it loads (the LGPL build of scripts/setup-windows.sh),
#   addons/kelvarin.vdf (makes the engine load the plugin at start), README.txt.
# Refuses to package a DLL that imports anything beyond Windows' own DLLs, the game's (tier0, vstdlib,
# steam_api64), vulkan-1.dll and the DLLs in the package.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1 zip=$(realpath -m "$2")
: "${KELVARIN_WINDOWS_FFMPEG_PRODUCT:?source env-windows.sh first}" "${KELVARIN_WINE_DLLS:?}"
die() { echo "package: $*" >&2; exit 1; }

stage=$(mktemp -d); trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/addons"
cp "$build/src/kelvarin.dll" "$stage/addons/"
for lib in avcodec avformat avutil; do
  cp "$(ls "$KELVARIN_WINDOWS_FFMPEG_PRODUCT"/bin/$lib-*.dll | head -1)" "$stage/addons/"
done
cp "$ROOT/package/kelvarin.vdf" "$stage/addons/"
cp "$ROOT/package/README.txt" "$stage/"

# Imports, normal and delay-loaded, of every DLL in the package.
game_dlls="tier0.dll vstdlib.dll steam_api64.dll vulkan-1.dll"
shipped=$(cd "$stage/addons" && ls ./*.dll | xargs -n1 basename)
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
  dll=$(ls "$stage/addons/$name"-*.dll 2>/dev/null | head -1)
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
(cd "$stage" && zip -qr "$zip" addons README.txt)
echo "package: wrote $zip" >&2
(cd "$stage" && find addons README.txt -type f | sort) >&2
