#!/usr/bin/env bash
# Plays variants of the play-through's pad file (data/input/demo_playthrough.txt) side by side, each once on the null
# device as DemoPlaythrough plays it (-menu, 4100 frames), and prints for each what that test checks: the milestones
# in order, the route's lines in order, the guard's death and the captain's by her pistol, the results' score, the
# closest she comes to the act's pad at her start once she has the keycard (a negative distance: she stood in it),
# and whether she stayed alive; then her place at the frames asked for. A tool for walking the route again by trials;
# the test itself (tests/main/demo_playthrough_test.sh) stays the judge.
#
#   tools/playthrough-trials.sh [-j JOBS] [-f FRAME,FRAME...] PAD.txt...
#
# JOBS (3 unless set) games run at once. Each PAD.txt is made into a pad replay by the project's tool (qentara-joy)
# and played with her place printed every frame (qenta.replaydigest 1 with the actors' lines); the logs stay in a
# fresh folder named on the first line (under $TMPDIR), one per pad, named after the pad file. BUILD_DIR names
# another build folder than build/.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
source "$root/tests/main/playthrough_route.sh"
jobs=3 at=""
while getopts "j:f:" opt; do
  case "$opt" in
    j) jobs="$OPTARG" ;;
    f) at="$OPTARG" ;;
    *) echo "usage: $0 [-j JOBS] [-f FRAME,FRAME...] PAD.txt..." >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-j JOBS] [-f FRAME,FRAME...] PAD.txt..." >&2; exit 2; }
[ -x "$build/qentara" ] || { echo "no $build/qentara: build first" >&2; exit 2; }
joy_tool="$(find "$build/tools" -name qentara-joy -type f -perm -u+x | head -1)"
[ -n "$joy_tool" ] || { echo "no qentara-joy under $build/tools: build first" >&2; exit 2; }
# The act's pad: 40 across, centred on her start (world/sections/demo_act.h).
read -r start_x start_y < <(sed -n -E 's/.*kDemoPlayerStartX = ([0-9.]+)f, kDemoPlayerStartY = ([0-9.]+)f.*/\1 \2/p' \
  "$root/world/sections/demo_act.h")
[ -n "${start_y:-}" ] || { echo "her start is not in world/sections/demo_act.h" >&2; exit 2; }
out="$(mktemp -d "${TMPDIR:-/tmp}/playthrough-trials.XXXXXX")"
echo "logs in $out"

# One game: pad file, name. Writes $out/NAME.log.
play() {
  local pad="$1" name="$2" home="$out/$2.home"
  mkdir -p "$home/cfg/qentara" "$home/data"
  chmod 700 "$home"
  printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n; end\n' \
    > "$home/cfg/qentara/registry.txt"
  "$joy_tool" "$pad" "$out/$name.joy" > "$out/$name.joy.log" 2>&1 || { cat "$out/$name.joy.log" > "$out/$name.log"; return; }
  (cd "$build" && printf 'qenta.playerstates 1\nqenta.replaydigest 1\nqenta.replaydigestactors 1\n' |
    XDG_RUNTIME_DIR="$home" XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ./qentara -nodialog -640 -frames:4100 "-joy:$out/$name.joy" -menu) > "$out/$name.log" 2>&1
  rm -rf "$home"
}

# The test's checks on one log, on one line; then her place at the frames asked for.
report() {
  local name="$1" log="$out/$1.log" checks=()
  local milestones route expected_route
  milestones="$(grep -a -o -E '^Playthrough: [a-z ]+ at frame [0-9]+' "$log" | sed -E 's/^Playthrough: //; s/ at frame /@/' |
    tr '\n' ' ')"
  route="$(playthrough_route "$log")"
  expected_route="$playthrough_expected_route"
  if [ "$route" = "$expected_route" ]; then
    checks+=("route ok")
  else
    # How far the route went as expected, and what came instead.
    local i=0 have want
    IFS=';' read -r -a have <<< "$route"
    IFS=';' read -r -a want <<< "$expected_route"
    while [ $i -lt ${#want[@]} ] && [ "${have[$i]:-}" = "${want[$i]}" ]; do i=$((i + 1)); done
    checks+=("route parts after ${i} of ${#want[@]} lines: \"${have[$i]:-(end)}\" for \"${want[$i]:-(end)}\"")
  fi
  grep -q -a '^Bullet: kind 0 of Marra hit Guard at bone ' "$log" && grep -q -a '^Characters: Guard (101) died' "$log" &&
    checks+=("guard: hit and died") || checks+=("GUARD NOT KILLED")
  if grep -a -A1 '^Characters: Guard Captain (102) died' "$log" |
    grep -q -a -E '^Bullet: kind 0 of Marra hit Guard Captain at bone [0-9]+: health [0-9.]+ -> 0\.00$'; then
    checks+=("captain: her pistol after frame $(awk '/^Replay: frame / { f = $3 }
      /^Characters: Guard Captain \(102\) died/ { print f; exit }' "$log")")
  elif grep -q -a '^Characters: Guard Captain (102) died' "$log"; then
    checks+=("CAPTAIN DIED OTHERWISE")
  else
    checks+=("CAPTAIN ALIVE")
  fi
  checks+=("score $(grep -a -m1 -o -E '^Results: score [0-9]+' "$log" | grep -o -E '[0-9]+$' || echo none)")
  checks+=("$(grep -a -m1 -o -E '^Results: score [0-9]+, time [0-9:]+, collectables [0-9]+ of [0-9]+' "$log" |
    sed -E 's/.*(collectables [0-9]+ of [0-9]+)/\1/' || true)")
  grep -q -a '^Player: restored from checkpoint' "$log" && checks+=("DIED ON THE WAY") || checks+=("alive")
  grep -q -a '^Act: trigger "Act1" reached again' "$log" && checks+=("ACT'S PAD REACHED")
  # Her least distance to the pad's box once she holds the keycard (inside it: minus the depth).
  checks+=("pad $(awk -v x0="$start_x" -v y0="$start_y" '
    /^Collectables: 7002 / { on = 1 }
    on && /^Replay:   player \(/ {
      s = $0; sub(/.*player \(/, "", s); split(s, p, /[(), ]+/)
      dx = p[1] - x0; dy = p[2] - y0; dx = dx < 0 ? -dx : dx; dy = dy < 0 ? -dy : dy; dx -= 20; dy -= 20
      if (dx > 0 && dy > 0) d = sqrt(dx * dx + dy * dy); else d = dx > dy ? dx : dy
      if (!seen || d < least) { least = d; frame = f }
      seen = 1
    }
    /^Replay: frame / { f = $3 }
    END { if (seen) printf "%.1f at frame %d", least, frame; else printf "none" }' "$log")")
  grep -q -a '^Qentara ended' "$log" || checks+=("NO END LINE")
  printf '%-24s %s | %s\n' "$name" "$milestones" "$(IFS='|'; echo "${checks[*]}" | sed 's/|/, /g')"
  [ -n "$at" ] || return 0
  local frames
  frames="$(echo "$at" | tr ',' ' ')"
  awk -v want=" $frames " '
    /^Replay: frame / { f = $3; keep = index(want, " " f " ") > 0 }
    keep && /^Replay:   (player|actor)/ { sub(/^Replay:   /, ""); printf "    %d %s\n", f, $0 }' "$log"
}

names=()
running=0
for pad in "$@"; do
  [ -f "$pad" ] || { echo "no pad file $pad" >&2; continue; }
  name="$(basename "$pad" .txt)"
  names+=("$name")
  play "$pad" "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait
for name in "${names[@]}"; do report "$name"; done
