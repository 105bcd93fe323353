#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and fetches the Lua 5.1 source
# package the build compiles (see fetch_lua_source). Quiet and quick when all is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  # the linker (CMakeLists.txt picks it up): the programs link in a fraction of GNU ld's time
  lld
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
  # the windowed run played with keys and mouse and its screenshots (tools/play-window.sh)
  xdotool x11-apps x11-xkb-utils netpbm
  libassimp-dev assimp-testmodels
  fonts-dejavu-core libfreetype-dev
  # the player table generator and its test; the pilot (tools/qentara-pilot.py, its standard library only)
  python3
)

# Lua 5.1 is built from Debian's own source package with the number configuration the scripts
# rely on (script/CMakeLists.txt). It is fetched once into the dependency folder outside the
# checkout (QENTARA_DEPS_DIR, by default ~/.cache/qentara), through a source list and package
# lists of its own there: the machine's apt configuration and lists are not touched. The mirror is
# the one the machine's apt sources name for its release (QENTARA_DEBIAN_MIRROR overrides it).
deps_dir="${QENTARA_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qentara}"
lua_dir="$deps_dir/lua5.1"

# The mirror of an enabled apt source of the release's own suite with the main component: deb822 stanzas
# of sources.list.d/*.sources, then one-line entries of sources.list and *.list, under /etc/apt or the
# folder given. A URI ending in "/debian" is preferred to others (another vendor's archive of the same suite).
apt_mirror() {
  local codename=$1 dir=${2:-/etc/apt}
  local files=() uris=() u
  for f in "$dir"/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
  [ ${#files[@]} -gt 0 ] && mapfile -t -O "${#uris[@]}" uris < <(awk -v suite="$codename" '
    function flush() {
      if (uris != "" && enabled != "no" && (" " types " ") ~ / deb(-src)? / &&
          (" " suites " ") ~ (" " suite " ") && (" " comps " ") ~ / main /) { split(uris, u, " "); print u[1] }
      uris = types = suites = comps = key = ""; enabled = "yes"
    }
    BEGIN { enabled = "yes" }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (key == "uris") uris = uris " " $0; next }
    {
      gsub(/\t/, " ")
      key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
      if (key == "types") types = value; else if (key == "uris") uris = value
      else if (key == "suites") suites = value; else if (key == "components") comps = value
      else if (key == "enabled") { gsub(/ /, "", value); enabled = tolower(value) }
    }
    END { flush() }' "${files[@]}")
  files=()
  for f in "$dir"/sources.list "$dir"/sources.list.d/*.list; do [ -f "$f" ] && files+=("$f"); done
  [ ${#files[@]} -gt 0 ] && mapfile -t -O "${#uris[@]}" uris < <(awk -v suite="$codename" '
    $1 == "deb" || $1 == "deb-src" {
      i = 2
      if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) != suite) next
      for (k = i + 2; k <= NF; k++) if ($k == "main") { print $i; next }
    }' "${files[@]}")
  for u in "${uris[@]}"; do
    case "${u%/}" in */debian) echo "${u%/}"; return 0 ;; esac
  done
  [ ${#uris[@]} -gt 0 ] && echo "${uris[0]%/}"
  return 0
}

fetch_lua_source() {
  [ -f "$lua_dir/src/luaconf.h" ] && return 0
  local codename mirror apt_dir work src
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  mirror="${QENTARA_DEBIAN_MIRROR:-$(apt_mirror "$codename")}"
  if [ -z "$mirror" ]; then
    echo "No Debian mirror of $codename with its main component in the apt sources (/etc/apt/sources.list.d/*.sources,"
    echo "/etc/apt/sources.list): set QENTARA_DEBIAN_MIRROR to one, for example QENTARA_DEBIAN_MIRROR=http://HOST/debian"
    exit 1
  fi
  apt_dir="$deps_dir/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $codename main" \
    >"$apt_dir/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  if [ "$(id -u)" -eq 0 ]; then opts+=(-o "APT::Sandbox::User=root"); fi
  echo "Fetching the Debian source package lua5.1 from $mirror into $deps_dir..."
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
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}"
    echo "Installing them needs root: run tools/install-deps.sh as root once (there is no sudo here), then run this again."
    exit 1
  fi
  SUDO="sudo"
  echo "Installing packages needs root: sudo may ask for your password."
fi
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
