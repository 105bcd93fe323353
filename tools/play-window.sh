#!/usr/bin/env bash
# Plays the game in a window on a virtual display the way a person does, with keys and the mouse sent by xdotool:
# the settings dialog's Start, the intro movie (watched to its end), the main menu's "Start game", then in play a walk
# with W (and the walk key) through the sliding door from room 1 into room 2, where the camera is turned to the guard,
# and on into room 3, steered by turning the camera with the mouse, where she aims the pistol and fires one shot.
# Screenshots of the screen go into OUTDIR (dialog, intro, menu, controls, room1, aimed, room2, guard, room3, aiming,
# fire1 ... fire8, fired, turret .png), with the game's log.
# With "fight" she stops a step inside room 2 instead and fights the guard there: the pistol aimed by the right
# button, the camera turned by the mouse until the game's log says the aim is on him ("Player: aim on Guard"), then
# clicks of the left button until he dies ("Characters: Guard (101) died"); screenshots enter, aim, fire1 ... and won.
# When she dies first she walks in from the checkpoint again; the run fails on her third death or when the guard
# still lives after 60 shots.
# The game must be built (tools/build.sh); the demo's data folder is build/.
#   tools/play-window.sh [OUTDIR] [fight]      (build/play-window by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build/play-window}" && cd "${1:-$root/build/play-window}" && pwd)"
mode="${2:-walk}"
[ "$mode" = walk ] || [ "$mode" = fight ] || { echo "play-window: the mode is walk or fight, not \"$mode\"" >&2; exit 2; }
for tool in Xvfb xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" > /dev/null || { echo "play-window: $tool is not installed (tools/install-deps.sh)" >&2; exit 1; }
done
work="$(mktemp -d)"
xvfb="" game=""
cleanup() {
  [ -n "$game" ] && kill "$game" 2> /dev/null && wait "$game" 2> /dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null
  exec 3>&- 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A free display number.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display"
for _ in $(seq 1 50); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.1; done

log="$out/game.log"
shot() { xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > "$out/$1.png"; echo "play-window: $1.png"; }
# COUNT screenshots back to back, as raw dumps first (a conversion between them would miss frames): NAME1 ... .png.
burst() {
  local name="$1" count="$2" i
  for i in $(seq 1 "$count"); do xwd -root -silent > "$work/$name$i.xwd"; done
  for i in $(seq 1 "$count"); do
    xwdtopnm < "$work/$name$i.xwd" 2> /dev/null | pnmtopng > "$out/$name$i.png"
    echo "play-window: $name$i.png"
  done
}
# Waits for the Nth line of the log that holds TEXT (first by default), at most SECONDS.
wait_for() {
  local text="$1" seconds="$2" nth="${3:-1}"
  for _ in $(seq 1 "$((seconds * 2))"); do
    [ "$(grep -a -c -F -- "$text" "$log" || true)" -ge "$nth" ] && return 0
    kill -0 "$game" 2> /dev/null || { echo "play-window: the game ended before \"$text\"" >&2; exit 1; }
    sleep 0.5
  done
  echo "play-window: no \"$text\" after $seconds s" >&2
  exit 1
}
# Waits for COUNT more lines holding TEXT than the log has now, at most SECONDS.
wait_more() {
  local now
  now="$(grep -a -c -F -- "$1" "$log" || true)"
  wait_for "$1" "$3" "$((now + $2))"
}
# The camera's eye, "X Y", as the sound listener that follows it is printed ("qenta.soundinfo").
listener() {
  echo "qenta.soundinfo" >&3
  sleep 0.5
  grep -a -E '^Sound: listener region .* at \(' "$log" | tail -1 | sed -E 's/.* at \(([-0-9.]+), ([-0-9.]+),.*/\1 \2/'
}
# W held down until the command DONE... holds, looked at twice a second for at most SECONDS; the command sees the
# camera's eye in $at. When the eye moves less than 5 units over three looks Marra has walked into something: first
# she waits for the door's next opening (it closes every few seconds); when she still stands, the camera is turned to
# either side in turn, a little more each time, as a player steers round what stops her.
walk_until() {
  local seconds="$1" last="" still=0 swing=150 waited=0
  shift
  xdotool keydown w
  for _ in $(seq 1 "$seconds"); do
    at="$(listener)"
    "$@" && return 0
    kill -0 "$game" 2> /dev/null || { echo "play-window: the game ended on the way" >&2; exit 1; }
    if [ -n "$at" ] && [ -n "$last" ] && awk -v a="$at" -v b="$last" \
      'BEGIN { split(a, p, " "); split(b, q, " "); exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 < 25) }'; then
      still=$((still + 1))
    else
      still=0
      last="$at"
    fi
    if [ "$still" -ge 3 ]; then
      if [ "$waited" -eq 0 ]; then
        wait_more 'Doors: door 0 open,' 1 30
        waited=1
      else
        turn "$swing" 0.1
        swing=$(( swing > 0 ? -(swing + 150) : -(swing - 150) ))
        waited=0
      fi
      still=0
      last=""
    fi
  done
  echo "play-window: not there after $seconds looks with W held" >&2
  exit 1
}
# Marra in room 2: one more line says so than when the walk set off.
in_room2() { [ "$(grep -a -c -F -- 'Player: in region 1 ' "$log" || true)" -gt "$regions" ]; }
# The camera's eye past x 640: on the walk's line Marra is then some 250 units ahead of it, inside room 3.
eye_past_640() { [ -n "$at" ] && awk -v x="${at% *}" 'BEGIN { exit !(x + 0 >= 640) }'; }
# A key held for a moment: the game reads the keyboard's state once a frame, so a press shorter than a frame is lost.
key() { xdotool keydown "$1"; sleep "${2:-0.25}"; xdotool keyup "$1"; sleep 0.3; }
# The mouse moved right by DX counts in steps of 20, PAUSE seconds apart (0.03 by default).
turn() {
  local dx="$1" pause="${2:-0.03}" step=20
  [ "$dx" -lt 0 ] && step=-20
  for _ in $(seq 1 "$((dx / step))"); do xdotool mousemove_relative -- "$step" 0; sleep "$pause"; done
}

mkdir -p "$work/cfg" "$work/data" "$work/run"
mkfifo "$work/console"
cd "$root/build"
XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy \
  ./qentara -800 < "$work/console" > "$log" 2>&1 &
game=$!
exec 3> "$work/console"
echo "qenta.playerstates 1" >&3

wait_for "Settings dialog open" 60
sleep 2
shot dialog
window="$(xdotool search --name '^Qentara$' | tail -1)"
# The dialog's Start button, below its list of choices.
xdotool mousemove --window "$window" 67 366 click 1
# The pointer off where the menu's items will be: over one it picks that one.
xdotool mousemove 5 5
# The intro lasts a second: looked for often, and taken a third of a second in, under its first subtitle line.
for _ in $(seq 1 600); do
  grep -a -q -F -- 'intro.webm" plays: ' "$log" && break
  kill -0 "$game" 2> /dev/null || { echo "play-window: the game ended before the intro" >&2; exit 1; }
  sleep 0.1
done
grep -a -q -F -- 'intro.webm" plays: ' "$log" || { echo "play-window: the intro did not play" >&2; exit 1; }
sleep 0.3
shot intro
wait_for "Front end: main menu shown" 120
sleep 2
window="$(xdotool search --name '^Qentara$' | tail -1)"
xdotool windowfocus --sync "$window" 2> /dev/null || true
shot menu
# The third item, "Controls": the first rows of the controls table; Escape goes back.
key Up
key Up
key Down
key Down
key Return
wait_for 'Main menu: Controls chosen' 60
sleep 2
shot controls
key Escape
# Up to the first item, "Start game", whatever the pointer picked, and chosen.
key Up
key Up
key Return
# Play: the map camera, the glide to the chase camera, the opening pan and the glide back behind Marra.
wait_for 'View: camera "3rdPersonCam" follows actor 100' 900 2
sleep 2
shot room1
# The walk, aimed by the act's layout: room 1 spans x 0-400 and y 0-400, its door to room 2 has its middle at (400, 200)
# (jambs at y 140 and 260), room 2 spans x 400-800 with the guard by its far wall at (700, 320), and its side at x 800
# is open onto room 3 (x 800-1200). Marra starts at (200, 300) facing +y with the camera behind her. The mouse turns the
# camera right by 117 degrees (0.15 degrees a count: 780 counts), to the line from her start through the door's middle;
# held W (with the walk key) turns her on the spot to where the camera looks, then walks her along that line through
# the door and on across room 2, away from its crate at (600, 200), to its wall at y 0, along which she slides into
# room 3. What she passes is told by the log, not by the clock, so a loaded machine only slows the walk: she is in
# room 2 when the log says "Player: in region 1", in room 3 once the camera's eye behind her is past x 640 (she is then
# some 250 units ahead of it, short of the floating crate in room 3's far corner).
# The pointer in the window (SDL hears the mouse there).
xdotool mousemove --window "$window" 400 300
turn 780
sleep 1.5
shot aimed
xdotool keydown Caps_Lock
regions="$(grep -a -c -F -- 'Player: in region 1 ' "$log" || true)"
# The fight in room 2, from a step inside its door, quick: both soldiers fire at her from the moment she enters. The
# camera's heading is the line from its eye to her; the guard stands by the far wall at about (700, 320): with the
# pistol aimed (right button held) the camera is turned by the angle between the two (0.15 degrees a count, right
# positive). Until the log says the aim is on the guard, the camera sweeps either side of that heading. Then, the aim
# held still, clicks six frames apart, each held a frame; a hit that harms him little (a limb) raises the aim towards
# his chest, two misses in a row (one, when the lock was near the crosshair rather than under it) send the sweep on.
aims() { grep -a -c -F -- 'Player: aim on Guard (101)' "$log" || true; }
hits() { grep -a -c -E -- '^Bullet: kind 0 of Marra hit Guard' "$log" || true; }
guard_dead() { grep -a -q -F -- 'Characters: Guard (101) died' "$log"; }
deaths() { grep -a -c -F -- 'Player: restored from checkpoint' "$log" || true; }
she_died() { [ "$(deaths)" -gt "$deaths_seen" ]; }
lost() {
  xdotool mouseup 3
  shot lost
  echo "play-window: $1" >&2
  grep -a -E '^(Bullet: kind 0 of Marra hit Guard|Characters: .* died|Player: aim on Guard|Player: restored)' "$log" | tail -12
  exit 1
}
# N frames of the game gone by (1 by default): a console line's answer is in the log once the game has run a frame
# past what was sent before it. A slow frame holds mouse moves sent during it for the next, so the sweep and the
# shots count frames, not seconds.
frames() {
  local n="${1:-1}" before i
  for _ in $(seq 1 "$n"); do
    before="$(grep -a -c -E '^Sound: listener region' "$log" || true)"
    echo "qenta.soundinfo" >&3
    for i in $(seq 1 200); do
      [ "$(grep -a -c -E '^Sound: listener region' "$log" || true)" -gt "$before" ] && break
      kill -0 "$game" 2> /dev/null || { echo "play-window: the game ended in the fight" >&2; exit 1; }
      sleep 0.05
    done
  done
}
# The camera swept in steps of 6 degrees (the guard is some 8 degrees wide across the room), two frames each, along
# legs from where it stands: 200 counts left of the heading to 200 right, then to 400 left and to 400 right. It
# stops where the log first says the aim is on the guard.
sweep_to_guard() {
  local aimed target at="$swept" step
  aimed="$(aims)"
  for target in -200 200 -400 400 -400 400; do
    step=40
    [ "$target" -lt "$at" ] && step=-40
    while [ "$at" -ne "$target" ]; do
      xdotool mousemove_relative -- "$step" 0
      at=$((at + step))
      frames 2
      if [ "$(aims)" -gt "$aimed" ]; then
        swept="$at"
        echo "play-window: the aim is on the guard at $at counts from the heading"
        return 0
      fi
      she_died && { swept="$at"; return 1; }
    done
  done
  swept="$at"
  return 1
}
fight() {
  deaths_seen="$(deaths)"
  xdotool keyup w
  xdotool keyup Caps_Lock
  local her eye counts
  her="$(grep -a -E '^Player: in region 1 at \(' "$log" | tail -1 | sed -E 's/.* at \(([-0-9.]+), ([-0-9.]+),.*/\1 \2/')"
  eye="$(listener)"
  counts="$(awk -v h="$her" -v e="$eye" 'BEGIN {
    split(h, p, " "); split(e, c, " "); pi = atan2(0, -1)
    cam = atan2(p[1] - c[1], p[2] - c[2]); want = atan2(700 - p[1], 320 - p[2])
    d = (want - cam) * 180 / pi; while (d > 180) d -= 360; while (d < -180) d += 360
    printf "%d", d / 0.15 }')"
  echo "play-window: she stands at ($her), the camera's eye at ($eye): turning $counts counts to the guard"
  xdotool mousedown 3
  sleep 0.7
  turn "$((counts / 20 * 20))" 0.03
  swept=0
  local misses=0 sweep=1 before line
  while ! guard_dead; do
    if she_died; then
      # Back at the door's checkpoint: the walk into room 2 again, up to two more times.
      xdotool mouseup 3
      shot "died$((lives + 1))"
      lives=$((lives + 1))
      [ "$lives" -lt 3 ] || lost "she died $lives times before the guard"
      echo "play-window: she died (life $lives of 3): walking into room 2 again"
      sleep 4
      # The checkpoint may stand her inside room 2 already (the region line names only a change).
      if ! grep -a -E '^Player: in region ' "$log" | tail -1 | grep -q -F 'in region 1 '; then
        regions="$(grep -a -c -F -- 'Player: in region 1 ' "$log" || true)"
        xdotool keydown Caps_Lock
        walk_until 600 in_room2
      fi
      fight
      return
    fi
    [ "$shots" -lt 60 ] || lost "the guard lives after $shots shots"
    if [ "$sweep" = 1 ]; then
      sweep_to_guard || continue
      sweep=0 misses=0
      # The pistol's spread ring, wide while the aim moves and after each shot, closes in over some tenths of a
      # second of play held still (a slow frame carries at most a tenth of a second of play).
      frames 6
      [ "$shots" -eq 0 ] && shot aim
    fi
    # The magazine holds 12: a reload (R) after each twelve shots.
    if [ "$shots" -gt 0 ] && [ "$((shots % 12))" -eq 0 ]; then key r 0.5; sleep 2; fi
    before="$(hits)"
    shots=$((shots + 1))
    xdotool mousedown 1
    frames 1
    xdotool mouseup 1
    frames 6
    if [ "$(hits)" -gt "$before" ]; then
      line="$(grep -a -E '^Bullet: kind 0 of Marra hit Guard' "$log" | tail -1)"
      echo "play-window: shot $shots: ${line#Bullet: kind 0 of Marra }"
      misses=0
      # A limb's hit takes a twentieth of his health, the chest's a fifth.
      if awk -v l="$line" 'BEGIN { n = split(l, w, " "); exit !(w[n - 2] - w[n] < 0.1) }'; then
        xdotool mousemove_relative -- 0 -30
      fi
    else
      echo "play-window: shot $shots missed"
      misses=$((misses + 1))
      # A lock near the crosshair (not under it) that missed: on with the sweep at once.
      if [ "$misses" -ge 2 ] || grep -a -F -- 'Player: aim on Guard (101)' "$log" | tail -1 | grep -q -F 'near the'; then
        sweep=1
      fi
    fi
    [ "$shots" -le 8 ] && shot "fire$shots"
  done
  xdotool mouseup 3
  sleep 1.5
  shot won
  grep -a -E '^(Bullet: kind 0 of Marra hit Guard|Characters: Guard \(101\) died|Player: aim on Guard)' "$log" | tail -12
  echo "play-window: the fight in room 2 won: the guard shot dead with $shots shots, $lives deaths before"
}

walk_until 600 in_room2
shots=0 lives=0
[ "$mode" = fight ] && { fight; exit 0; }
# Stopped a step inside room 2 (about (450, 190)), the guard by its far wall at (700, 320): the camera turned left by 32
# degrees (to 85 degrees) stands back through the open door behind her, over room 1's floor, and shows him ahead to the
# left of her (looked at straight, she would hide him; an eye pulled in against a wall dips under room 2's water). Then
# back to the line, and on.
xdotool keyup w
sleep 0.5
turn -210
sleep 1
shot guard
turn 210
sleep 0.5
shot room2
walk_until 600 eye_past_640
sleep 0.5
xdotool keyup w
xdotool keyup Caps_Lock
sleep 1
wait_more 'HUD frames shown' 1 300
shot room3
# Last, a shot in room 3 (before the walk it would leave the pistol drawn, which turns the camera otherwise and
# spoils the walk): the right button held aims the pistol (the gun camera over her shoulder), a click of the left
# (held a little longer than a frame) fires; a burst of pictures from the press on catches the muzzle's light and
# flash, which fade over a few frames. "qenta.logscreen" prints, for the frames around the shot, where the muzzle
# falls on the 640 x 480 screen (the window's picture is that screen, scaled).
xdotool mousedown 3
sleep 2
shot aiming
echo "qenta.logscreen 1" >&3
xdotool mousedown 1
burst fire 8 &
sleep 0.3
xdotool mouseup 1
wait $!
echo "qenta.logscreen 0" >&3
sleep 1
shot fired
xdotool mouseup 3
# The camera turned half round (1200 counts) looks back at room 3's side open onto room 2, where the gun turret hangs
# from the corner of that side and the ceiling, its head turned down into the room.
sleep 1
turn 1200
sleep 1.5
shot turret
grep -a -o -E 'shot of actor 100 at \([-0-9]+, [-0-9]+\)' "$log" | tail -1 || true
grep -a -q -F -- 'Player: Fire: ' "$log" || echo "play-window: the click fired no shot" >&2
grep -a -E '^(Front end|View: camera|Player: in region|Player: Fire: |Doors: door 0 open,)' "$log" | tail -12
