#!/usr/bin/env bash
# Installs, builds and runs every test. Arguments go to ctest (for example "-R Startup" or "--output-junit FILE").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cd "$root/build"
# One parallel slot a core (nproc counts the cores this run may use). A test that runs a whole game takes several
# slots and its game is held to a few threads (QENTARA_GAME_TEST_PROCESSORS in CMakeLists.txt), so the games
# beside each other and the unit tests fit the cores. A whole-game frame test takes about 100 s alone.
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
