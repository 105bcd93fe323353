#!/usr/bin/env bash
# Installs, builds and runs every test. Arguments go to ctest (for example "-R Startup" or "--output-junit FILE").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cd "$root/build"
# A whole-game frame test takes about 100 s alone and up to 300 s when every core runs other game tests beside it.
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
