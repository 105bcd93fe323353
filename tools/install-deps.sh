#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and fetches the Lua 5.1 source
# package the build compiles (see fetch_lua_source). Quiet and quick when all is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev
  zlib1g-dev libpugixml-dev
  libsdl2-dev libimgui-dev libcurl4-openssl-dev
  glslang-dev spirv-tools libstb-dev libsquish-dev libjpeg62-turbo-dev libpng-dev
  libepoxy-dev libegl-dev libgl1-mesa-dri libspirv-cross-c-shared-dev
  libfaudio-dev libvpx-dev libvorbis-dev libogg-dev
  libbullet-dev
  # Debian's own Lua 5.1 build: only the interpreter bench's peer; the game compiles its own Lua
  liblua5.1-0-dev
  xvfb xauth dpkg-dev
  libassimp-dev assimp-testmodels
  fonts-dejavu-core
)

# Lua 5.1 is built from Debian's own source package with the number configuration the scripts
# rely on (script/CMakeLists.txt). It is fetched once into the dependency folder outside the
# checkout (QENTARA_DEPS_DIR, by default ~/.cache/qentara), through a source list and package
# lists of its own there: the machine's apt configuration and lists are not touched.
deps_dir="${QENTARA_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qentara}"
lua_dir="$deps_dir/lua5.1"

fetch_lua_source() {
  [ -f "$lua_dir/src/luaconf.h" ] && return 0
  local codename mirror apt_dir work src
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  mirror="${QENTARA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
  apt_dir="$deps_dir/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" \
    >"$apt_dir/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  if [ "$(id -u)" -eq 0 ]; then opts+=(-o "APT::Sandbox::User=root"); fi
  echo "Fetching the Debian source package lua5.1 into $deps_dir..."
  apt-get "${opts[@]}" -qq update
  work=$(mktemp -d "$deps_dir/lua-fetch.XXXXXX")
  (cd "$work" && apt-get "${opts[@]}" -qq source lua5.1 >/dev/null)
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'lua5.1-*' | head -n 1)
  [ -n "$src" ] && [ -f "$src/src/luaconf.h" ] || { echo "lua5.1 source package could not be unpacked"; exit 1; }
  rm -rf "$lua_dir"
  mv "$src" "$lua_dir"
  rm -rf "$work" "$apt_dir"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  fetch_lua_source
  exit 0
fi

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
fetch_lua_source
