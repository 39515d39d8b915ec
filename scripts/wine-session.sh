# Sourced by the scripts: one persistent wineserver for this build tree's private prefix, shared
# by every run that uses the tree at the same time (two test commands, a soak run beside a test
# run, a benchmark).
#   zelkin_wine_start BUILD_DIR   prepares a new prefix, starts the server unless it runs already,
#                                 and counts the calling shell as one of its users until it exits
#   zelkin_wine_stop              the calling shell's use ends (also on exit); the last user stops
#                                 the server
# The users are files in $WINEPREFIX/.zelkin-session/users, one per shell (its process id and
# start time), changed only under a lock on $WINEPREFIX/.zelkin-session/lock. A user whose
# process is gone (killed before its exit trap ran) no longer counts.

_zelkin_wine_dir() { printf '%s/.zelkin-session' "$WINEPREFIX"; }

# The start time of process $1 since boot, in clock ticks; empty if there is no such process.
_zelkin_wine_started() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }  # the fields after the command name, which may hold spaces
  set -- $stat
  printf '%s' "${20}"
}

# Drops the users whose process has ended; prints how many are left.
_zelkin_wine_live_users() {
  local dir n=0 entry pid
  dir=$(_zelkin_wine_dir)/users
  for entry in "$dir"/*; do
    [ -f "$entry" ] || continue
    pid=${entry##*/}
    if [ "$(_zelkin_wine_started "$pid")" = "$(cat "$entry" 2>/dev/null)" ]; then
      n=$((n + 1))
    else
      rm -f "$entry"
    fi
  done
  printf '%s' "$n"
}

# Runs a Wine command quietly, without the session lock: Wine's services and the server live on
# after it and must hold neither the lock nor the caller's streams.
_zelkin_wine_quiet() { "$@" </dev/null >/dev/null 2>&1 9>&-; }

_zelkin_wine_kill() {
  _zelkin_wine_quiet wineserver -k || true
  _zelkin_wine_quiet wineserver -w || true
}

# Starts the persistent server; succeeds also when it runs already (wineserver -p answers 2).
_zelkin_wine_persist() {
  local status=0
  _zelkin_wine_quiet wineserver -p || status=$?
  case "$status" in
    0) return 0 ;;
    2) return 2 ;;
    *)
      echo "wine-session: wineserver -p failed with status $status for $WINEPREFIX" >&2
      return 1
      ;;
  esac
}

# Whether a process of this prefix whose command line matches $1 is running.
_zelkin_wine_running() {
  local p
  for p in $(pgrep -f "$1" 2>/dev/null); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

# Keeps Wine's desktop process for the whole session. It ends once no window is left, and the next
# program that opens a window starts it again with that program's streams: a test's pipe to it
# would then never end. A window that lives until the server stops (notepad, on no streams) keeps
# it; the wait is for the desktop itself, bounded only against a Wine that never starts one.
_zelkin_wine_hold_desktop() {
  (setsid wine notepad.exe </dev/null >/dev/null 2>&1 9>&- &)
  local tries=0
  until _zelkin_wine_running 'notepad.exe' && _zelkin_wine_running 'explorer.exe /desktop'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "wine-session: Wine's desktop process and the window that holds it did not start within 60 s" >&2
      return 0
    fi
    sleep 0.1
  done
}

zelkin_wine_start() {
  export WINEPREFIX="$1/wineprefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES='mscoree,mshtml='
  local dir
  dir=$(_zelkin_wine_dir)
  mkdir -p "$dir/users"
  exec 9>"$dir/lock"
  flock 9

  local others started=yes status=0
  others=$(_zelkin_wine_live_users)
  _zelkin_wine_persist || status=$?
  case "$status" in
    0) ;;
    2) started=no ;;
    *) exec 9>&-; return 1 ;;
  esac
  if [ ! -f "$dir/ready" ]; then
    # A new prefix, or one whose preparation was cut short. Users of it would be runs of an
    # older script; none of this script's get past the lock before the prefix is ready.
    [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c" ] || _zelkin_wine_quiet wineboot -i || true
    # Real windows and controls without an X server.
    _zelkin_wine_quiet wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f || true
    if [ "$others" -eq 0 ]; then
      # The desktop process that wineboot started still has the default driver, under which no
      # window can be created: start the session again, so that it comes up with the null driver.
      _zelkin_wine_kill
      _zelkin_wine_persist || { exec 9>&-; return 1; }
      started=yes
    fi
    : >"$dir/ready"
  fi
  if [ "$started" = yes ]; then
    # Warm the new session: Wine's own services inherit the first process's streams and must
    # not hold a test runner's pipes.
    _zelkin_wine_quiet wine cmd /c exit || true
    _zelkin_wine_hold_desktop
  fi
  _zelkin_wine_user="$dir/users/$BASHPID"
  _zelkin_wine_started "$BASHPID" >"$_zelkin_wine_user"
  exec 9>&-
  trap 'zelkin_wine_stop' EXIT
}

zelkin_wine_stop() {
  [ -n "${_zelkin_wine_user:-}" ] || return 0
  local dir
  dir=$(_zelkin_wine_dir)
  exec 9>"$dir/lock"
  flock 9
  rm -f "$_zelkin_wine_user"
  _zelkin_wine_user=
  if [ "$(_zelkin_wine_live_users)" -eq 0 ]; then
    _zelkin_wine_kill
  fi
  exec 9>&-
}
