#!/usr/bin/env bash
# A measurement driven through the desktop window (test_ui's GuiEndToEnd test)
# against ratemark-server, both inside a private network namespace made here,
# so that the environment check, the run and the gateway probes see only
# loopback.
#
#   run_gui_e2e.sh BIN_DIR [SCREENSHOT_DIR]
#
# BIN_DIR holds test_ui and ratemark-server. With SCREENSHOT_DIR the window is
# shown on an Xvfb display started here (by PID) and pictures of each screen
# are saved there; without it the widgets render offscreen.
# Exit status 77: skipped (no namespace can be made here).
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
bin="$(cd "${1:?usage: run_gui_e2e.sh BIN_DIR [SCREENSHOT_DIR]}" && pwd)"
shots="${2:-}"
if [[ -n "$shots" ]]; then mkdir -p "$shots" && shots="$(cd "$shots" && pwd)"; fi

if [[ "${RATEMARK_GUI_E2E_INSIDE:-}" != 1 ]]; then
  export RATEMARK_GUI_E2E_INSIDE=1
  if [[ "$(id -u)" == 0 ]] && unshare --net true 2>/dev/null; then
    exec unshare --net "$0" "$bin" ${shots:+"$shots"}
  elif unshare -rn true 2>/dev/null; then
    exec unshare -rn "$0" "$bin" ${shots:+"$shots"}
  fi
  echo "run_gui_e2e: no private network namespace here; skipped" >&2
  exit 77
fi

ip link set lo up 2>/dev/null || true
work="$(mktemp -d)"
server_pid=""
xvfb_pid=""
cleanup() {
  for pid in "$server_pid" "$xvfb_pid"; do
    if [[ -n "$pid" ]]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/ratemark-server" --bind 127.0.0.1 --api-port 18000 \
  --stream-port 18081 --stream-port 18082 --stream-port 18083 \
  --catalogue "$root/resources/data/catalogue.json" --results-db "$work/results.db" --quiet \
  >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$work/server.out" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
  sleep 0.1
done

if [[ -n "$shots" ]] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 99); do [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] || break; done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 50); do [[ -e "/tmp/.X11-unix/X$n" ]] && break; sleep 0.1; done
  export DISPLAY=":$n" QT_QPA_PLATFORM=xcb
  echo "run_gui_e2e: window on Xvfb $DISPLAY (pid $xvfb_pid), pictures in $shots" >&2
else
  export QT_QPA_PLATFORM=offscreen
fi

# One process per test: each starts from a first start in a fresh home.
status=0
for test in ShortenedMeasurementFromTheWindowIsShownButNotKept ClosingTheWindowDuringARunCancelsItAndReturns; do
  pictures=""
  if [[ "$test" == *Measurement* ]]; then pictures="$shots"; fi
  RATEMARK_GUI_E2E_API_URL="http://127.0.0.1:18000/api/macos/" RATEMARK_SCREENSHOT_DIR="$pictures" \
    RATEMARK_RESOURCES="${RATEMARK_RESOURCES:-$bin/../share/ratemark}" ASAN_OPTIONS=detect_leaks=0 \
    "$bin/test_ui" --gtest_filter="GuiEndToEnd.$test" || status=1
done
exit "$status"
