#!/bin/sh
# Runs a Windows program under Wine with its arguments and exit status:
#   wine-launch.sh PROGRAM.exe [ARGUMENTS...]
# Uses the prefix that WINEPREFIX names (Wine's default otherwise).
[ $# -ge 1 ] || { echo "usage: wine-launch.sh PROGRAM.exe [ARGUMENTS...]" >&2; exit 2; }
exec wine "$@"
