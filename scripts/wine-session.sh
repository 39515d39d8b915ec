# Sourced by the scripts: one persistent wineserver for this build tree's private prefix,
# stopped again when the calling script exits.
#   zelkin_wine_start BUILD_DIR

zelkin_wine_start() {
  export WINEPREFIX="$1/wineprefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES='mscoree,mshtml='
  mkdir -p "$WINEPREFIX"
  local fresh=no
  [ -f "$WINEPREFIX/system.reg" ] || fresh=yes
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'zelkin_wine_stop' EXIT
  # Warm the prefix first: Wine's own services inherit the first process's streams and must not
  # hold a test runner's pipes.
  if [ "$fresh" = yes ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    # Real windows and controls without an X server.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 || true
    # The desktop process that wineboot started still has the default driver, under which no
    # window can be created: start the session again, so that it comes up with the null driver.
    zelkin_wine_stop
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  else
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
}

zelkin_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
