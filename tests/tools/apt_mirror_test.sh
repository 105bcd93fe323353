#!/usr/bin/env bash
# The Lua source fetch takes its mirror from the machine's apt sources: a table of source folders and the
# mirror each names.
set -euo pipefail
script=$1
source <(sed -n '/^apt_mirror()/,/^}/p' "$script")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
# expect NAME CODENAME WANTED: the folder $work/NAME is the apt folder.
expect() {
  local got
  got=$(apt_mirror "$2" "$work/$1")
  if [ "$got" != "$3" ]; then echo "FAIL $1 ($2): got '$got', wanted '$3'"; fails=$((fails + 1)); else echo "ok $1 ($2)"; fi
}
mk() { mkdir -p "$work/$1/sources.list.d"; cat >"$work/$1/$2"; }

mk deb822 sources.list.d/debian.sources <<'S'
# a vendor's archive of the same suite comes first
Types: deb
URIs: http://vendor.example/apt
Suites: bookworm
Components: main

Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb deb-src
URIs:
 http://mirror.example/debian/
 http://second.example/debian
Suites: bookworm bookworm-updates
Components: main contrib

Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
S
expect deb822 bookworm http://mirror.example/debian
expect deb822 bookworm-security http://mirror.example/debian-security
expect deb822 trixie ""

# A stanza that ends its file without a blank line does not run into the next file's.
printf 'Types: deb\nURIs: http://a.example/debian\nSuites: trixie\nComponents: main' >"$work/deb822/sources.list.d/a.sources"
printf 'Suites: bookworm-backports\nComponents: main\n' >>"$work/deb822/sources.list.d/b.sources"
expect deb822 trixie http://a.example/debian

mk oneline sources.list <<'S'
# deb http://commented.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://one.example/debian bookworm main
deb http://one.example/debian-security bookworm-security main
deb [trusted=yes] http://local.example/debian trixie contrib
S
expect oneline bookworm http://one.example/debian
expect oneline trixie ""

mk only-vendor sources.list.d/vendor.list <<'S'
deb http://vendor.example/apt bookworm main
S
expect only-vendor bookworm http://vendor.example/apt
mkdir -p "$work/empty"
expect empty bookworm ""
[ "$fails" -eq 0 ]
