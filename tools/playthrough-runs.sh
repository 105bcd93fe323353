#!/usr/bin/env bash
# Plays the pad replay "demo_playthrough" (joy/demo_playthrough.joy, from the main menu to the score screen) RUNS times
# in a row on the null device and RUNS times on OpenGL (under Xvfb, with Mesa's software rasteriser when the machine
# has no other), one run after another, and says whether every run ended on the score screen alike: the same
# milestones at the same frames, the same route through the level and the same score. One line per run, then the
# verdict; exit status 0 when every run agreed. Run by hand after tools/build.sh (CI plays the replay twice on the
# null device, DemoPlaythrough).
#
#   tools/playthrough-runs.sh [RUNS] [GL_SIZE]       (defaults: 5, 1280x720; GL_SIZE 0 leaves the OpenGL runs out)
#
# The OpenGL window is GL_SIZE (WIDTHxHEIGHT); LP_NUM_THREADS (4 unless set) is the software rasteriser's threads;
# RENDER_PRESET (unset: the device chooses, the low preset on a software rasteriser) is the OpenGL runs' stored
# render preset (1 low, 2 full). SHOTS=N saves a screenshot every N frames of play of each OpenGL run into
# build/playthrough-runs/NAME-shots/ (ss000000.jpg at frame N, ...), to compare two builds' pictures frame by frame.
# Each run prints its frame-time line of play (mean and 95th of the frames' work, and its heaviest region). Every run
# prints the replay's digest every frame with a line per actor, so a run that parts from the first names the first
# frame and actor apart. The logs stay in build/playthrough-runs/ (BUILD_DIR names another build folder).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${1:-5}"
gl_size="${2:-1280x720}"
frames=4100
[ -x "$build/qentara" ] || { echo "no build/qentara: run tools/build.sh first" >&2; exit 2; }
[ -f "$build/joy/demo_playthrough.joy" ] || { echo "no build/joy/demo_playthrough.joy: build the demo data" >&2; exit 2; }
if [ "$gl_size" != 0 ]; then
  [[ "$gl_size" =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "GL_SIZE is WIDTHxHEIGHT or 0, not \"$gl_size\"" >&2; exit 2; }
  gl_w="${BASH_REMATCH[1]}" gl_h="${BASH_REMATCH[2]}"
  command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed (tools/install-deps.sh)" >&2; exit 2; }
fi
keep="$build/playthrough-runs"
rm -rf "$keep"
mkdir -p "$keep"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# What every run must agree on: the milestones with their frames, the route's lines in order and the results.
signature() {
  grep -a -o -E '^(Playthrough: .*|Results: score [0-9]+, .* collectables [0-9]+ of [0-9]+|Collectables: [0-9]+ "[^"]*" collected|Checkpoint: "[^"]*" saved|Characters: [A-Za-z]+ \([0-9]+\) died|Objectives: "[A-Z_0-9]+" state [0-9]+|Lua: Demo level end: [^,]*|Ladders: player [a-z ]*|Player: door [0-9]+ opened|Act: trigger .*|Player: [0-9]+ frames)' "$1" |
    sed -E 's/^(Results: score [0-9]+), time [0-9:]+,/\1,/'
}

console='qenta.playerstates 1\nqenta.replaydigest 1\nqenta.replaydigestactors 1\n'
# One run: device (0 OpenGL, 1 null), run name. Prints one line; returns 0 when it ended on the score screen.
first_signature="" first_log=""
run_one() {
  local device="$1" name="$2" home="$work/$2"
  mkdir -p "$home/cfg/qentara" "$home/data" "$home/run"
  chmod 700 "$home/run"
  {
    printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:%08x\n' "$device"
    [ "$device" = 0 ] && printf 'REQW=dword:%08x\nREQH=dword:%08x\n' "$gl_w" "$gl_h"
    [ "$device" = 0 ] && [ -n "${RENDER_PRESET:-}" ] && printf 'RENDERPRESET=dword:%08x\n' "$RENDER_PRESET"
    printf '; end\n'
  } > "$home/cfg/qentara/registry.txt"
  local env=(env XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
             SDL_AUDIODRIVER=dummy LP_NUM_THREADS="${LP_NUM_THREADS:-4}")
  local log="$keep/$name.log" start end status problems=()
  local game=(./qentara -nodialog "-frames:$frames" -joy:joy/demo_playthrough.joy -menu)
  local lines="$console"
  if [ "$device" = 0 ] && [ -n "${SHOTS:-}" ]; then
    game+=("-screengrab:$keep/$name-shots")
    lines+="qenta.replayshots $SHOTS\n"
  fi
  start=$(date +%s)
  if [ "$device" = 0 ]; then
    (cd "$build" && printf '%b' "$lines" |
      "${env[@]}" xvfb-run -a -s "-screen 0 ${gl_w}x${gl_h}x24" "${game[@]}") > "$log" 2>&1
  else
    (cd "$build" && printf '%b' "$console" | "${env[@]}" SDL_VIDEODRIVER=dummy "${game[@]}" -640) > "$log" 2>&1
  fi
  status=$?
  end=$(date +%s)
  [ "$status" -eq 0 ] || problems+=("exit status $status")
  grep -q -a '^Qentara ended' "$log" || problems+=("no end line")
  grep -q -a '^Playthrough: results at frame' "$log" || problems+=("no score screen")
  grep -q -a '^Player: restored from checkpoint' "$log" && problems+=("she died on the way")
  if [ "$device" = 0 ] && ! grep -q -a '^gfx: OpenGL' "$log"; then problems+=("no OpenGL context"); fi
  local sig
  sig="$(signature "$log")"
  if [ -z "$first_signature" ]; then
    first_signature="$sig"
    first_log="$log"
    printf '%s\n' "$sig" > "$keep/signature.txt"
  elif [ "$sig" != "$first_signature" ]; then
    problems+=("differs from the first run: $(diff <(echo "$first_signature") <(echo "$sig") | grep -E '^[<>]' |
      head -4 | tr '\n' ';')")
    # The first digest line apart (the frame's digest, or the actor's line under it).
    local apart
    apart="$(diff <(grep -a '^Replay: ' "$first_log") <(grep -a '^Replay: ' "$log") | grep -m1 '^>' | cut -c3-)"
    [ -n "$apart" ] && problems+=("first digest apart: $apart")
  fi
  local results milestones frame_time
  results="$(grep -a -m1 -o -E '^Playthrough: results at frame [0-9]+, score [0-9]+' "$log" | sed 's/^Playthrough: //')"
  milestones="$(grep -a -o -E '^Playthrough: end at frame [0-9]+' "$log" | sed 's/^Playthrough: //')"
  frame_time="$(grep -a -m1 -E '^Frame time: [^,]*, play:' "$log" | sed -E 's/^Frame time: [^,]*, play: //')"
  local heaviest
  heaviest="$(grep -a -m1 -E '^Frame time: [^,]*, heaviest' "$log" | sed -E 's/^Frame time: [^,]*, heaviest //')"
  if [ ${#problems[@]} -eq 0 ]; then
    printf '%-6s ok     %4ss  %s, %s; frame time %s; heaviest %s\n' "$name" "$((end - start))" "$results" \
      "$milestones" "$frame_time" "$heaviest"
    return 0
  fi
  printf '%-6s FAILED %4ss  %s (log: %s)\n' "$name" "$((end - start))" "$(IFS=';'; echo "${problems[*]}")" "$log"
  return 1
}

failed=0 total=0
for i in $(seq 1 "$runs"); do run_one 1 "null-$i" || failed=$((failed + 1)); total=$((total + 1)); done
if [ "$gl_size" != 0 ]; then
  for i in $(seq 1 "$runs"); do run_one 0 "gl-$i" || failed=$((failed + 1)); total=$((total + 1)); done
fi
what="$runs on the null device"
[ "$gl_size" != 0 ] && what="$runs on the null device, $runs on OpenGL at $gl_size"
if [ "$failed" -eq 0 ]; then
  echo "$total runs ($what): every one ended on the score screen alike ($(grep -a -m1 '^Playthrough: results' \
    "$keep/signature.txt" | sed 's/^Playthrough: //'))"
else
  echo "$total runs ($what): $failed did not end on the score screen alike"
fi
[ "$failed" -eq 0 ]
