#!/usr/bin/env bash
# Installs, builds and runs the game on its built-in demo data.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/build.sh"
cd "$root/build"
exec ./qentara "$@"
