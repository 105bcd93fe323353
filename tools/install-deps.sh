#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quiet and quick when all is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev
  zlib1g-dev libpugixml-dev
  libsdl2-dev libimgui-dev libcurl4-openssl-dev
  glslang-dev spirv-tools libstb-dev libsquish-dev
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
start=$(date +%s)
echo "Updating the package lists..."
$SUDO apt-get update -qq
echo "Downloading and installing ${#missing[@]} package(s)..."
# One line per package unpacked and set up, so a long install shows that it moves.
set +e
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" 2>&1 |
  grep --line-buffered -E '^(Unpacking|Setting up|E:) '
rc=${PIPESTATUS[0]}
set -e
[ "$rc" -eq 0 ] || { echo "apt-get install failed (exit $rc)"; exit "$rc"; }
echo "Installed in $(( $(date +%s) - start )) s"
