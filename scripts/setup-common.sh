# shellcheck shell=bash
# Sourced by the setup scripts: their error and step reporting, the Debian mirror of this machine's own
# apt configuration, and private apt configurations for other suites kept under $DEPS. Needs SETUP_NAME
# (what its messages start with), DEPS and LOG_DIR; STEP_LOG_PREFIX, if set, starts each step's log name.

die() { echo "$SETUP_NAME: $*" >&2; exit 1; }

# step NAME CMD...: runs CMD with its output in a log; on failure shows which step, the command and the log tail.
step() {
  local name=$1; shift
  local log="$LOG_DIR/${STEP_LOG_PREFIX:-}$name.log"
  if ! "$@" >"$log" 2>&1; then
    echo "$SETUP_NAME: step '$name' failed: $*" >&2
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

# Private apt configurations for other suites: never added to the system's sources, so they cannot
# outrank bookworm. Testing's Release files may be past their validity date.
suite_apt() {
  local suite=$1; shift
  local dir=$DEPS/apt-$suite
  apt-get -o Dir::Etc::sourcelist="$dir/sources.list" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" \
    -o Debug::NoLocking=1 -o Acquire::Check-Valid-Until=false "$@"
}
# suite_ready SUITE: its package lists, fetched once. False when the suite cannot be reached.
suite_ready() {
  local suite=$1 dir=$DEPS/apt-$1
  [ -f "$dir/.updated" ] && return 0
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  printf 'deb %s %s main\ndeb-src %s %s main\n' "$MIRROR" "$suite" "$MIRROR" "$suite" >"$dir/sources.list"
  suite_apt "$suite" update >"$LOG_DIR/apt-$suite-update.log" 2>&1 || return 1
  # apt-get update reports unreachable indexes as warnings only: the source index must really be there.
  compgen -G "$dir/lists/*_${suite}_main_source_Sources*" >/dev/null || return 1
  touch "$dir/.updated"
}
