#!/usr/bin/env bash
# Takes a picture of the strength dialog as a user sees it: trelvo-host opens the effect's
# settings dialog on a real X display (Xvfb), and ImageMagick captures the screen.
#   scripts/screenshot-dialog.sh [OUT.png] [PRESET]    default: docs/strength-dialog.png, 150%
#
# The tests' prefix draws nothing (Wine's null display driver), so this uses a prefix of its
# own with the X11 driver and a Wine desktop window, which also draws the dialog's caption bar
# (Xvfb has no window manager to do it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$root/docs/strength-dialog.png}
preset=${2:-150%}
export BUILD_DIR=$build

"$root/scripts/install-deps.sh"
ZELKIN_SKIP_NATIVE=1 "$root/scripts/build.sh" >/dev/null

bin="$build/win32/bin"
export WINEPREFIX="$build/screenshot-prefix"
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
mkdir -p "$WINEPREFIX" "$(dirname "$out")"
work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

cat > "$work/shoot.sh" <<'EOF'
#!/usr/bin/env bash
# Runs inside xvfb-run: prepares the prefix, opens the dialog, waits for it, takes the picture.
set -euo pipefail
bin=$1 out=$2 preset=$3 work=$4
wineserver -p </dev/null >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1 || true
fi
# This prefix is its own: it keeps Wine's default display driver (X11), never the tests' null one.
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f </dev/null >/dev/null 2>&1 || true

# trelvo-host inside a Wine desktop window, in which Wine draws the window frames itself.
(cd "$bin" && wine explorer /desktop=zelkin-shot,640x200 trelvo-host.exe edit dsp_zelkin.dll \
  "Zelkin DSP with presets" --preset "$preset" </dev/null >"$work/host.out" 2>"$work/host.err") &
host=$!

# The dialog's window appears on the X display once Wine has drawn it.
caption='Zelkin DSP with presets settings'
geometry=
for _ in $(seq 1 300); do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$caption\"" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -1 || true)
  [ -n "$geometry" ] && break
  if ! kill -0 "$host" 2>/dev/null; then
    echo "screenshot-dialog: trelvo-host ended before the dialog showed:" >&2
    cat "$work/host.err" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$geometry" ]; then
  echo "screenshot-dialog: the dialog did not show within 30 s" >&2
  exit 1
fi
sleep 1.5  # let the text and the trackbar's ticks be drawn
import -window root "$work/screen.png"
# Just the dialog, frame and caption included.
convert "$work/screen.png" -crop "$geometry" +repage "$out"
kill "$host" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true
EOF
chmod +x "$work/shoot.sh"

xvfb-run -a -s '-screen 0 640x200x24' "$work/shoot.sh" "$bin" "$out" "$preset" "$work"
echo "screenshot-dialog: wrote $out"
