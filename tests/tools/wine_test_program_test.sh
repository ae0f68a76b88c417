#!/usr/bin/env bash
# cmake/wine_test_program.sh against a stand-in Wine whose starts end as each case plans: only Wine's own
# launch failure (status 1, nothing written) is run again and logged; every other silent end stands.
#   wine_test_program_test.sh <path of wine_test_program.sh>
set -uo pipefail
script=$(realpath "$1")
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# The stand-in Wine: start N (counted in $STANDIN_DIR/starts) does what word N of $STANDIN_PLAN says:
# "launch" ends with status 1 and writes nothing, as Wine does when it cannot launch a program;
# "silent66" ends with status 66 and writes nothing, as a program whose DLL entry point fails;
# "fail1" writes a report and ends with status 1; "pass" writes a report and ends with status 0.
cat >"$work/wine" <<'WINE'
#!/usr/bin/env bash
starts=$STANDIN_DIR/starts
echo x >>"$starts"
n=$(wc -l <"$starts")
read -r -a plan <<<"$STANDIN_PLAN"
case ${plan[$((n - 1))]:-pass} in
  launch) exit 1 ;;
  silent66) exit 66 ;;
  fail1) echo "[  FAILED  ] $1"; exit 1 ;;
  pass) echo "[  PASSED  ] $1"; exit 0 ;;
esac
WINE
chmod +x "$work/wine"

# run_case <name> <plan> <expected status> <expected starts> <expected relaunch lines>
run_case() {
  local name=$1 plan=$2 want_status=$3 want_starts=$4 want_logged=$5
  local dir=$work/$name
  mkdir -p "$dir"
  KELVARIN_WINE=$work/wine STANDIN_DIR=$dir STANDIN_PLAN=$plan VK_LAYER_SETTINGS_PATH='' \
    "$script" --relaunch-log "$dir/relaunches.log" "C:/tests/$name.exe" >"$dir/output" 2>&1
  local status=$? starts logged=0
  starts=$(wc -l <"$dir/starts")
  [ -f "$dir/relaunches.log" ] && logged=$(wc -l <"$dir/relaunches.log")
  if [ "$status" != "$want_status" ] || [ "$starts" != "$want_starts" ] || [ "$logged" != "$want_logged" ]; then
    echo "FAILED $name: status $status (want $want_status), started $starts times (want $want_starts)," \
      "$logged relaunch lines (want $want_logged); its output:"
    sed 's/^/  /' "$dir/output"
    failures=$((failures + 1))
  else
    echo "passed $name"
  fi
}

run_case launch_failure_runs_again "launch pass" 0 2 1
run_case launch_failure_twice_stands "launch launch" 1 2 1
run_case silent_failure_of_the_program_stands "silent66 pass" 66 1 0
run_case failure_with_a_report_stands "fail1 pass" 1 1 0
run_case pass_runs_once "pass" 0 1 0

# The relaunch log names the program, and is left alone without --relaunch-log.
if ! grep -qx "C:/tests/launch_failure_runs_again.exe" "$work/launch_failure_runs_again/relaunches.log"; then
  echo "FAILED: the relaunch log does not name the program"; failures=$((failures + 1))
fi
mkdir -p "$work/unlogged"
(cd "$work/unlogged" && KELVARIN_WINE=$work/wine STANDIN_DIR=$work/unlogged STANDIN_PLAN="launch pass" \
  VK_LAYER_SETTINGS_PATH='' "$script" "C:/tests/unlogged.exe" >/dev/null 2>&1) ||
  { echo "FAILED: without --relaunch-log the launch failure was not run again"; failures=$((failures + 1)); }
if [ "$(ls "$work/unlogged")" != starts ]; then
  echo "FAILED: without --relaunch-log a file was written: $(ls "$work/unlogged")"; failures=$((failures + 1))
fi

# Programs run in parallel (ctest -j) append to one log: every relaunch is one whole line.
shared=$work/shared.log
pids=()
for i in $(seq 24); do
  mkdir -p "$work/parallel$i"
  KELVARIN_WINE=$work/wine STANDIN_DIR=$work/parallel$i STANDIN_PLAN="launch pass" VK_LAYER_SETTINGS_PATH='' \
    "$script" --relaunch-log "$shared" "C:/tests/parallel_program_with_a_long_name_$i.exe" >/dev/null 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || { echo "FAILED: a parallel run ended with $?"; failures=$((failures + 1)); }; done
lines=$(wc -l <"$shared")
whole=$(grep -cxE "C:/tests/parallel_program_with_a_long_name_[0-9]+\.exe" "$shared")
distinct=$(sort -u "$shared" | wc -l)
if [ "$lines" != 24 ] || [ "$whole" != 24 ] || [ "$distinct" != 24 ]; then
  echo "FAILED parallel: $lines lines, $whole whole, $distinct distinct (want 24 each):"; cat "$shared"
  failures=$((failures + 1))
else
  echo "passed parallel_relaunches_are_each_one_line"
fi

[ "$failures" -eq 0 ]
