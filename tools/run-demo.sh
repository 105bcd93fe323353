#!/usr/bin/env bash
# Installs, builds and runs the game on its built-in demo data. With a display it opens the
# settings dialog and the window; without one it runs headless for a few seconds.
# Any arguments are passed on to the game.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
cd "$root/build"
if [ $# -gt 0 ]; then
  exec ./qentara "$@"
elif [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./qentara
else
  # Long enough for the rooms seen from the start camera to stream in and mesh ("Regions: ... built").
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy exec ./qentara -nodialog -frames:300
fi
