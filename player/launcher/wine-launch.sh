#!/bin/sh
# wine-launch.sh PROGRAM.exe [ARGUMENTS...]: runs a Windows console program under Wine (the
# prefix of WINEPREFIX) and stays its parent, so that Ctrl+C ends the run with a status that
# says so, whenever it comes.
#
# Wine runs in a process group (and session) of its own: a terminal's Ctrl+C, sent to the
# terminal's process group, reaches this script only. A program that follows Ctrl+C (trelvo-host)
# makes the file TRELVO_HOST_READY_MARK names once its handler is in place; from then on SIGINT
# is forwarded to it and it ends the run itself. Before that, Wine would lose the signal or end
# the program with status 0, so the script ends the program itself, prints
# "NAME: interrupted" and exits 130. SIGTERM and SIGHUP are forwarded as they come. The exit
# status is the program's. SIGKILL cannot be forwarded: to kill a run, kill the launcher's child
# (Wine's process). A signal in the script's first instructions, before its traps, ends it as the
# system ends any program (status 130, no word), before anything has started.
#   WINE  the Wine to run (default: wine)
# A shell cannot trap a signal it was started with ignored, as a script's `COMMAND &` starts
# its jobs with SIGINT: start again with it as the system has it by default.
if [ -r /proc/$$/status ] && [ -z "${WINE_LAUNCH_RESTARTED:-}" ]; then
  while read -r key ignored; do [ "$key" != SigIgn: ] || break; done </proc/$$/status
  case "${ignored:-0}" in
    *[2367abefABEF])  # an env without --default-signal (coreutils before 8.31): as it is
      if env --default-signal=INT true 2>/dev/null; then WINE_LAUNCH_RESTARTED=1 exec env --default-signal=INT /bin/sh "$0" "$@"; fi ;;
  esac
fi
unset WINE_LAUNCH_RESTARTED

child='' ended='' signalled='' pending=''

# A signal that comes before Wine is started is kept in `pending` and acted on once it is.
interrupt() {
  signalled=1
  if [ -z "$child" ]; then
    pending=INT
  elif [ -z "$ended" ]; then
    if [ -e "$mark" ]; then
      kill -INT "$child" 2>/dev/null
    else
      # Not yet the program's: it ends here. Only the program: the first run in a new prefix
      # shares its group with Wine's set-up of the prefix (wineboot), which is left to finish.
      ended=130
      kill -KILL "$child" 2>/dev/null
    fi
  fi
}

forward() {
  signalled=1
  if [ -z "$child" ]; then pending=${pending:-$1}; else kill "-$1" "$child" 2>/dev/null; fi
}

trap 'interrupt' INT
trap 'forward TERM' TERM
trap 'forward HUP' HUP

name=${1:-wine}
name=${name##*/}
name=${name%.[eE][xX][eE]}

# With the caller's mark, a file left by an earlier run must not pass for this run's.
private=''
if [ -n "${TRELVO_HOST_READY_MARK:-}" ]; then
  mark=$TRELVO_HOST_READY_MARK
  rm -f -- "$mark"
else
  # A Ctrl+C of the whole group may end mktemp too: the run is interrupted then, not failed.
  private=$(mktemp -d "${TMPDIR:-/tmp}/wine-launch.XXXXXX") || [ -n "$pending" ] || exit 1
  mark=$private/ready
  TRELVO_HOST_READY_MARK=$mark
  export TRELVO_HOST_READY_MARK
fi
trap '[ -z "$private" ] || rm -rf -- "$private"' EXIT

if [ -z "$pending" ]; then
  # setsid runs in this process (it forks only for a group leader, which a job never is), so
  # that $! is Wine's. The job's standard input is the script's, not /dev/null (through a
  # copy: dash takes "<&0" for no redirection).
  exec 3<&0
  setsid "${WINE:-wine}" "$@" <&3 3<&- &
  child=$!
  exec 3<&-
fi
case "$pending" in
  '') ;;
  INT) [ -z "$child" ] || interrupt ;;
  TERM) [ -n "$child" ] || exit 143; forward TERM ;;
  HUP) [ -n "$child" ] || exit 129; forward HUP ;;
esac
if [ -z "$child" ]; then
  echo "$name: interrupted" >&2
  exit 130
fi

# wait returns early for each signal handled: wait again until the program has ended. A wait
# that returned the status just before a signal came leaves none to wait for (127).
while :; do
  signalled=''
  wait "$child" 2>/dev/null  # not the shell's word on a program it ended
  status=$?
  [ -n "$signalled" ] || break
  if ! kill -0 "$child" 2>/dev/null; then
    wait "$child" 2>/dev/null
    again=$?
    [ "$again" -eq 127 ] || status=$again
    break
  fi
done
if [ "$ended" = 130 ]; then
  echo "$name: interrupted" >&2
  exit 130
fi
exit "$status"
