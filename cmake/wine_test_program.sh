#!/usr/bin/env bash
# Runs one Windows program under Wine (the emulator of the Windows build's tests):
#   wine_test_program.sh [--relaunch-log <file>] <program> [<argument>...]
# When the Vulkan validation layer is configured from the Unix side (VK_LAYER_SETTINGS_PATH, as
# `./run test windows` does), this program's findings go to a log of its own: they are printed and fail
# this program, and are added to the run's log. A setting made inside the Windows process cannot reach the
# layer, which runs beneath Wine and reads only the Unix environment.
#
# Under a full parallel test run, Wine now and then fails to launch a test program: it ends with status 1
# before the program has written a single byte (about one start in a thousand here, never in a program
# started alone). A test program always writes its report, so such an end is no verdict on the test: the
# program runs once more, the retry is said on standard error and, with --relaunch-log, one line is
# appended to that file, so that the suite can count them and a rise shows. Any other silent end (a DLL
# whose entry point fails, a static initialiser that exits) is the program's own and stands.
wine=${KELVARIN_WINE:-/usr/lib/wine/wine64}
settings=${VK_LAYER_SETTINGS_PATH:-}
relaunch_log=
if [ "${1:-}" = --relaunch-log ]; then
  relaunch_log=$2
  shift 2
fi
own=$(mktemp -d) || exit 1
trap 'rm -rf "$own"' EXIT

# Wine's own status when it could not start the program.
readonly launch_failure=1

run_program() {
  if [ -n "$settings" ] && [ -f "$settings" ]; then
    sed "s|^khronos_validation.log_filename = .*|khronos_validation.log_filename = $own/validation.log|" \
      "$settings" >"$own/vk_layer_settings.txt"
    export VK_LAYER_SETTINGS_PATH=$own/vk_layer_settings.txt
  fi
  # Its standard error joins its standard output, so that one file shows whether it wrote anything.
  "$wine" "$@" 2>&1 | tee "$own/output"
  return "${PIPESTATUS[0]}"
}

run_program "$@"
status=$?
if [ "$status" -eq "$launch_failure" ] && [ ! -s "$own/output" ]; then
  echo "wine_test_program: $1 ended with status $status before writing anything (Wine did not launch it);" \
    "running it once more" >&2
  # One line in one write to a file opened for appending: parallel test programs never mix their lines.
  [ -n "$relaunch_log" ] && printf '%s\n' "$1" >>"$relaunch_log"
  rm -f "$own/validation.log"
  run_program "$@"
  status=$?
fi
if [ -s "$own/validation.log" ]; then
  echo "Vulkan validation layer (beneath Wine) reported:" >&2
  cat "$own/validation.log" >&2
  run_log=$(sed -n 's/^khronos_validation.log_filename = //p' "$settings")
  [ -n "$run_log" ] && cat "$own/validation.log" >>"$run_log"
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
