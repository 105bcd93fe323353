#!/usr/bin/env bash
# Installs, builds and runs the game on its built-in demo data. With a display it opens the
# settings dialog and the window; without one it runs headless for a few seconds.
# Any arguments are passed on to the game. Headless, the animation and pack lines are repeated at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
cd "$root/build"
if [ $# -gt 0 ]; then
  exec ./qentara "$@"
elif [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./qentara
else
  # Headless: ten seconds of play (long enough for the rooms seen from the start camera to stream in and mesh,
  # "Regions: ... built"), then the animation lines again (the walking figure and its pose updates).
  set +e
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./qentara -nodialog -frames:300 2>&1 | tee run-demo.log
  status=${PIPESTATUS[0]}
  echo "--- animation:"
  grep '^Animation:' run-demo.log
  echo "--- packs:"
  grep -E '^(Mounted pack|Asset packs:)' run-demo.log
  echo "--- doors:"
  grep '^Doors:' run-demo.log
  exit "$status"
fi
