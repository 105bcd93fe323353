#!/usr/bin/env bash
# Takes the README's picture of play again: the headless demo replays the recorded walk (off screen, OpenGL through
# EGL) and, once Marra has walked through the door into room 2, the game's own screenshot command saves the frame;
# the JPEG becomes docs/images/play.jpg. Run it after the demo's look changes; it builds first (not with
# QENTARA_SKIP_BUILD=1, for a build folder made otherwise).
#   tools/refresh-screenshot.sh [RESOLUTION]      (RESOLUTION one of the game's switches, -800 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
resolution="${1:--800}"
[ -n "${QENTARA_SKIP_BUILD:-}" ] || "$root/tools/build.sh"
cd "$root/build"
work="$(mktemp -d)"
game=""
cleanup() { [ -n "$game" ] && kill "$game" 2>/dev/null; exec 3>&- 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/cfg/qentara" "$work/data" "$work/run" "$work/shots"
mkfifo "$work/console"
# The console reads the terminal's lines: the first asks for the player's region lines.
XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" \
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ./qentara -nodialog "$resolution" -frames:3000 -joy:demo_walk.joy -screengrab:"$work/shots" \
  < "$work/console" > "$work/game.log" 2>&1 &
game=$!
exec 3> "$work/console"
echo "qenta.playerstates 1" >&3
# Room 2, a second after the door.
until grep -q '^Player: in region 1 ' "$work/game.log"; do
  kill -0 "$game" 2>/dev/null || { tail -20 "$work/game.log"; echo "refresh-screenshot: the game ended early" >&2; exit 1; }
  sleep 1
done
sleep 3
echo "dedevirud.screenshot" >&3
for _ in $(seq 1 120); do
  [ -s "$work/shots/ss000000.jpg" ] && break
  sleep 1
done
[ -s "$work/shots/ss000000.jpg" ] || { echo "refresh-screenshot: no screenshot was saved" >&2; exit 1; }
sleep 2
mkdir -p "$root/docs/images"
cp "$work/shots/ss000000.jpg" "$root/docs/images/play.jpg"
echo "docs/images/play.jpg: $(stat -c %s "$root/docs/images/play.jpg") bytes"
