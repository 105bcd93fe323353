#!/usr/bin/env bash
# Installs, builds and runs the game on its built-in demo data, in build/ (the game's data folder is its working
# folder). With a display it opens the settings dialog and the window; without one it runs headless on SDL's dummy
# video and audio drivers, with or without arguments. Any arguments are passed on to the game; headless and without
# arguments it runs 1500 frames; headless it replays the recorded walk ("-joy:demo_walk.joy") unless a "-joy:" argument names another. Headless, the animation, pack, front-end, door, sequence, player, water-power, link
# and non-player character lines are repeated at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
cd "$root/build"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./qentara "$@"
fi
# Headless: fifty seconds of play by default (the rooms seen from the start camera stream in and mesh, "Regions:
# ... built", the recorded walk runs and then its second part, the water powers), then the animation lines again
# (the walking figure and its pose updates).
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
[ $# -gt 0 ] || set -- -nodialog -frames:1500
# The recorded walk is replayed unless the arguments name a recording of their own.
case " $* " in *" -joy:"*) ;; *) set -- "$@" -joy:demo_walk.joy ;; esac
set +e
./qentara "$@" 2>&1 | tee run-demo.log
status=${PIPESTATUS[0]}
echo "--- animation:"
grep '^Animation:' run-demo.log
echo "--- packs:"
grep -E '^(Mounted pack|Asset packs:)' run-demo.log
echo "--- front end:"
grep -E '^(Front end:|\[FLASH\] Main menu)' run-demo.log || true
echo "--- doors:"
grep '^Doors:' run-demo.log
echo "--- water:"
grep '^Water:' run-demo.log
echo "--- sequences and graphs:"
grep -E '^(Sequences:|Lua: GSDbg:|View: camera "SequenceCam)' run-demo.log
echo "--- player:"
grep '^Player:' run-demo.log
echo "--- water powers:"
grep '^Powers:' run-demo.log || true
echo "--- links:"
grep '^Links:' run-demo.log
echo "--- non-player characters:"
grep -E '^Characters: (NPC|clip|part models|[0-9]+ (behaviour|non-player))' run-demo.log
exit "$status"
