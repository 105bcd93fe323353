#!/usr/bin/env bash
# Plays the game in a window on a virtual display the way a person does, with keys and the mouse sent by xdotool:
# the settings dialog's Start, the intro movie (watched to its end), the main menu's "Start game", then in play a walk
# with W (and the walk key) through the sliding door from room 1 into room 2 and the fight there (below), then on into
# room 3, where she aims the pistol and fires one shot, then quits to the main menu from the pause page.
# Screenshots of the screen go into OUTDIR (dialog, intro, menu, controls, room1, aimed, the fight's enter, aim, hit1
# ... hit8 and won, room2, room3, aiming, fire1 ... fire8, fired, turret, menu2 .png), with the game's log.
# The run steers by what the game says, not by the clock (the software rasteriser draws some 16 frames a second,
# slower on a loaded machine): each look sends "qenta.bearings" and reads where she, the camera and the soldiers
# stand; the mouse turns the camera to the line from her to the next point of the walk, which she walks along.
# The fight: both soldiers fire at her from the moment she enters room 2, so she goes from the door to a stand by
# room 2's south wall, where the line to the guard's post passes south of the cargo stack and the crate, and fights
# both there: the pistol aimed by the right button, the aim turned by the mouse onto a chest by its bearing, look by
# look, and a click of the left button once it is on him, the guard first, then the captain, until both die
# ("Characters: Guard (101) died", "... Guard Captain (102) died"); when the one she fights stays hidden (in cover
# behind the stack) she walks along the south wall past the stack to a flank stand by room 3's open side, and back.
# When she dies first she walks in from the checkpoint by the door again (died1 ...); the run fails on her third death
# or when a soldier still lives after 60 shots. With "fight" the run ends there, its shots named fire1 ... fire8.
# The game must be built (tools/build.sh); the demo's data folder is build/.
# With "soldier" the run ends in room 1, before the door: the guard of room 2, given a walk by the console's move
# order, is seen from a free camera by room 2's door (soldier0 standing at his post, soldier1 ... soldier3 a few
# hundred ms apart while he walks, soldier4 once he stands at the point).
#   tools/play-window.sh [OUTDIR] [walk|fight|soldier]      (build/play-window and walk by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build/play-window}" && cd "${1:-$root/build/play-window}" && pwd)"
mode="${2:-walk}"
[ "$mode" = walk ] || [ "$mode" = fight ] || [ "$mode" = soldier ] ||
  { echo "play-window: the mode is walk, fight or soldier, not \"$mode\"" >&2; exit 2; }
for tool in Xvfb xdotool setxkbmap xwd xwdtopnm pnmtopng; do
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
# Caps Lock, the walk key, held as a plain key: as a lock, while it is on xdotool sends W's release on another
# keycode than its press, so W stayed down.
setxkbmap -option caps:ctrl_modifier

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
# What "qenta.bearings" answers, read into shell variables (the game prints it once it has run a frame past the line,
# so a look is also a frame gone by): the camera's eye_x, eye_y, heading and pitch, and for Marra (her_), the guard
# (guard_) and the captain (captain_) of room 2 their place (_x, _y), _health, the turn of the view to their chest
# (_right, _up: degrees, right and up positive), their distance (_far) and _sight: "in" (the line from the eye is
# clear), "hidden" or "dead"; an actor not in play has _sight "none".
look() {
  local before i
  before="$(grep -a -c -F 'Bearings: camera at' "$log" || true)"
  echo "qenta.bearings" >&3
  for i in $(seq 1 600); do
    [ "$(grep -a -c -F 'Bearings: camera at' "$log" || true)" -gt "$before" ] && break
    kill -0 "$game" 2> /dev/null || { echo "play-window: the game ended" >&2; exit 1; }
    sleep 0.05
  done
  sleep 0.05
  her_sight=none guard_sight=none captain_sight=none
  eval "$(tail -n 300 "$log" | awk '
    /^Bearings: camera at/ { n = 0 }
    /^Bearings: / { line[++n] = substr($0, 11) }
    END {
      for (i = 1; i <= n; i++) {
        at = index(line[i], " at (")
        if (!at) continue
        name = substr(line[i], 1, at - 1); rest = substr(line[i], at + 4)
        gsub(/[(),]/, "", rest)
        split(rest, f, " ")
        if (name == "camera") { printf "eye_x=%s eye_y=%s heading=%s pitch=%s\n", f[1], f[2], f[5], f[7]; continue }
        role = ""
        if (name ~ / the player$/) role = "her"
        else if (name ~ /^Guard [(]/) role = "guard"
        else if (name ~ /^Guard Captain [(]/) role = "captain"
        if (role == "") continue
        printf "%s_x=%s %s_y=%s %s_health=%s %s_right=%s %s_up=%s %s_far=%s %s_sight=%s\n", role, f[1], role, f[2],
               role, f[5], role, f[7], role, f[9], role, f[10], role, f[12]
      }
    }')"
}
# N looks (1 by default): N frames of the game gone by.
frames() { local i; for i in $(seq 1 "${1:-1}"); do look; done; }
# Awk's answer to an expression of the shell's numbers, "1" when true for a test.
calc() { awk "BEGIN { print $1 }"; }
is() { [ "$(awk "BEGIN { print ($1) ? 1 : 0 }")" = 1 ]; }
# The mouse moved by DX, DY counts in one move (X keeps the pointer on the screen, where the window holds it at its
# middle, so a move is held to 350 counts across and 250 up and down; the next look turns on by what is left).
mouse_by() {
  local dx dy
  dx="$(calc "int($1 > 350 ? 350 : $1 < -350 ? -350 : $1)")"
  dy="$(calc "int($2 > 250 ? 250 : $2 < -250 ? -250 : $2)")"
  [ "$dx" = 0 ] && [ "$dy" = 0 ] || xdotool mousemove_relative -- "$dx" "$dy"
}
# A key held for a moment: the game reads the keyboard's state once a frame, so a press shorter than a frame is lost.
key() { xdotool keydown "$1"; sleep "${2:-0.25}"; xdotool keyup "$1"; sleep 0.3; }
# The mouse moved right by DX counts in steps of 20, PAUSE seconds apart (0.03 by default).
turn() {
  local dx="$1" pause="${2:-0.03}" step=20
  [ "$dx" -lt 0 ] && step=-20
  for _ in $(seq 1 "$((dx / step))"); do xdotool mousemove_relative -- "$step" 0; sleep "$pause"; done
}
# Up to SECONDS for the door to be open afresh (its next "open" line); on without it (the door may stand open already).
door_opens() {
  local now i
  now="$(grep -a -c -F -- 'Doors: door 0 open,' "$log" || true)"
  for i in $(seq 1 "$(($1 * 2))"); do
    [ "$(grep -a -c -F -- 'Doors: door 0 open,' "$log" || true)" -gt "$now" ] && return 0
    sleep 0.5
  done
  return 0
}
deaths() { grep -a -c -F -- 'Player: restored from checkpoint' "$log" || true; }
she_died() { [ "$(deaths)" -gt "$deaths_seen" ]; }
# The chase camera turned by half of D degrees, at most 8 (0.15 degrees a count): its view follows the mouse over
# some frames, so a look soon after a turn still sees part of it to come, and a whole turn each look would swing it
# past the line and back.
steer() { mouse_by "$(calc "d = $1 * 0.5; d = d > 8 ? 8 : d < -8 ? -8 : d; d / 0.15")" 0; }
# The chase camera turned until its heading is the line from Marra to (X, Y) within 4 degrees (0.15 degrees a
# count), looked at again after each move; OFFSET degrees are added to the line (a detour).
# PAUSE looks after each move (10 by default; fewer under fire, where a slow turn costs her life).
face() {
  local tx="$1" ty="$2" offset="${3:-0}" pause="${4:-10}" d i
  for i in 1 2 3 4 5 6 7 8; do
    look
    d="$(calc "d = atan2($tx - $her_x, $ty - $her_y) * 57.29578 + $offset - $heading; while (d > 180) d -= 360; while (d < -180) d += 360; d")"
    is "$d < 4 && $d > -4" && return 0
    [ "$i" -le 6 ] || [ "$pause" -lt 10 ] || return 0
    mouse_by "$(calc "$d * 0.8 / 0.15")" 0
    frames "$pause"
  done
}
# W held down (the walk key too) until Marra stands within NEAR of (X, Y) or has passed it, steered by the camera, which she walks
# along: each look turns it to the line from her to the point. When she moves less than 5 units over three looks she
# has walked into something: first she waits for the door's next opening (it closes every few seconds); when she still
# stands she walks a few looks off the line, to either side in turn and further each time, as a player steers round
# what stops her (with no_door set no door is waited for: she walks off the line at once). Gives up after LOOKS looks; answers 1 when she dies on the way. She walks (the walk key held):
# running she turns in wide arcs.
walk_to() {
  local tx="$1" ty="$2" near="$3" looks="$4" lx="" ly="" still=0 waited=0 swing=40 detour=0 off=0 d sx sy
  look
  sx="$her_x" sy="$her_y"
  xdotool keydown w
  xdotool keydown Caps_Lock
  for _ in $(seq 1 "$looks"); do
    look
    if she_died; then xdotool keyup w; xdotool keyup Caps_Lock; return 1; fi
    # There, or past the point near it (beyond the line through it across her way from where she set off).
    if is "($her_x - $tx) ^ 2 + ($her_y - $ty) ^ 2 < $near ^ 2 || (($her_x - $tx) ^ 2 + ($her_y - $ty) ^ 2 < 4 * $near ^ 2 && ($her_x - $tx) * ($tx - $sx) + ($her_y - $ty) * ($ty - $sy) > 0)"; then
      xdotool keyup w
      xdotool keyup Caps_Lock
      return 0
    fi
    if [ -n "$lx" ] && is "($her_x - $lx) ^ 2 + ($her_y - $ly) ^ 2 < 25"; then
      still=$((still + 1))
    else
      still=0 lx="$her_x" ly="$her_y"
    fi
    if [ "$still" -ge 3 ]; then
      if [ "$waited" -eq 0 ] && [ -z "${no_door:-}" ]; then
        xdotool keyup w
        door_opens 30
        xdotool keydown w
        waited=1
      else
        off="$swing" detour=4 waited=0
        swing=$(( swing > 0 ? -(swing + 30) : -(swing - 30) ))
      fi
      still=0 lx=""
    fi
    if [ "$detour" -gt 0 ]; then detour=$((detour - 1)); else off=0; fi
    d="$(calc "d = atan2($tx - $her_x, $ty - $her_y) * 57.29578 + $off - $heading; while (d > 180) d -= 360; while (d < -180) d += 360; d")"
    is "$d > 6 || $d < -6" && steer "$d"
  done
  xdotool keyup w
  xdotool keyup Caps_Lock
  echo "play-window: not within $near of ($tx, $ty) after $looks looks with W held (at ($her_x, $her_y))" >&2
  exit 1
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
# (jambs at y 140 and 260), room 2 spans x 400-800 with its two soldiers by the far wall, and its side at x 800 is open
# onto room 3 (x 800-1200). Marra starts at (200, 300) with the camera behind her. Where she, the camera and the
# soldiers are is read from the game ("qenta.bearings"), not from the clock, so a loaded machine only slows the walk:
# the mouse turns the chase camera to the line from her to the next point of the walk, and held W (with the walk key)
# turns her to where the camera looks and walks her along it: beside the door, then through it a step inside room 2.
# The soldier's walk: both soldiers blinded first (else the guard sees her through the opening door and fights), the
# view moved by the door into room 2, looking along its south wall at the guard's post (700, 320), then the guard
# walks to (520, 330), towards the door, and stops there: pictures before, while he walks (once he is 20 units off
# his post) and after he has stood still for three looks.
if [ "$mode" = soldier ]; then
  echo "qenta.ai_sight 101 0" >&3
  echo "qenta.ai_sight 102 0" >&3
  echo "qenta.freecamera 430 150 -190 190 150 80 55" >&3
  frames 30
  look
  shot soldier0
  gx="$guard_x" gy="$guard_y"
  echo "qenta.ai_goto 101 520 330 0" >&3
  for _ in $(seq 1 300); do look; is "($guard_x - $gx) ^ 2 + ($guard_y - $gy) ^ 2 > 400" && break; done
  for i in 1 2 3; do xwd -root -silent > "$work/soldier$i.xwd"; look; echo "play-window: soldier$i: the guard at ($guard_x, $guard_y)"; sleep 0.25; done
  for i in 1 2 3; do xwdtopnm < "$work/soldier$i.xwd" 2> /dev/null | pnmtopng > "$out/soldier$i.png"; echo "play-window: soldier$i.png"; done
  still=0 lx="" ly=""
  for _ in $(seq 1 300); do
    look
    if [ -n "$lx" ] && is "($guard_x - $lx) ^ 2 + ($guard_y - $ly) ^ 2 < 1"; then still=$((still + 1)); else still=0; fi
    lx="$guard_x" ly="$guard_y"
    [ "$still" -ge 3 ] && break
  done
  shot soldier4
  grep -a -E '^AI: actor 101 ' "$log" | tail -3
  exit 0
fi
# The pointer in the window (SDL hears the mouse there).
xdotool mousemove --window "$window" 400 300
deaths_seen="$(deaths)"
face 400 200
sleep 1.5
shot aimed
shots=0 lives=0 retreats=0
# Back after a death: her health as the checkpoint saved it, once the game has put her there.
restored() {
  local i
  xdotool keyup w
  xdotool keyup Caps_Lock
  xdotool mouseup 3
  lives=$((lives + 1))
  shot "died$lives"
  [ "$lives" -lt 3 ] || lost "she died $lives times before the guard"
  echo "play-window: she died (life $lives of 3): walking into room 2 again"
  for i in $(seq 1 200); do look; is "$her_health > 0.5" && break; done
  sleep 1
  # The pointer in the window again: the restart let it go, and SDL hears the mouse only over the window.
  xdotool mousemove --window "$window" 400 300
  sleep 0.5
  deaths_seen="$(deaths)"
}
# Into room 2: a walk to room 1's middle by her start, (210, 270), the camera turned there to the door's middle (a
# straight line to it with the camera behind her, clear of the walls, which push the camera round when she stands
# near one), a wait for the door to open afresh (it opens and shuts every few seconds, and its moving leaf pushes back
# whoever stands in it), then the walk through it to a step inside. From the checkpoint by the door again after each
# death.
through_door() {
  walk_to 210 270 40 600 || return 1
  face 400 200
  door_opens 60
  walk_to 400 200 40 200 && walk_to 445 200 30 200
}
enter_room2() {
  until through_door; do restored; done
}
# The two stands of the fight: room 2's cargo stack fills x 696 to 796 and y 165 to 269 and its crate stands at
# (600, 200), so from the south stand by the door (455, 340) the line to the guard's post (700, 320) runs south of
# both; the soldiers take cover on the stack's far side, by room 3's open side (x 800), and from the flank stand
# (830, 345), along room 2's south wall past the stack, the line to that side (806, 215) runs east of the stack.
# She walks there from a step inside the door; answers 1 when she dies on the way.
stand_x=455 stand_y=340
# The camera turned to the stand first (the turn from the door's line is sharp: walking she turns in a wide arc), and
# there to the soldier she fights (TARGET, the guard by default), before she aims.
to_stand() {
  face "$stand_x" "$stand_y" 0 3
  no_door=1
  walk_to "$stand_x" "$stand_y" 30 300 || { no_door=""; return 1; }
  no_door=""
  local who="${target:-guard}"
  look
  face "$(eval echo "\$${who}_x")" "$(eval echo "\$${who}_y")" 0 3
}
other_stand() { if [ "$stand_x" = 455 ]; then stand_x=830 stand_y=345; else stand_x=455 stand_y=340; fi; }
# The fight in room 2, from a stand by its west wall, quick: both soldiers fire at her from the moment she enters. With
# the pistol aimed (right button held) the crosshair is the gun camera's look: each look turns it by the bearing of
# the guard's chest (a count turns the aim by 0.075 to 0.15 degrees: steered at 0.1, it closes in either way), and
# once it is within a degree, held still for two more looks while the spread ring closes, a click of the left button
# (held a frame) fires. While the guard is hidden (the line from the eye to him crosses the cargo or a wall) the
# captain is shot at when he is in sight; the captain alone once the guard is dead. While the one she fights stays
# hidden for 12 looks she lets go of the aim and crosses to the other stand (from the door's to the flank's and back). When she dies she walks in again from the
# checkpoint by the door; the run fails on her third death or when a soldier still lives after 60 shots.
hits() { grep -a -c -E -- '^Bullet: kind 0 of Marra hit ' "$log" || true; }
guard_dead() { grep -a -q -E -- '^Characters: Guard \([0-9]+\) died' "$log"; }
captain_dead() { grep -a -q -E -- '^Characters: Guard Captain \([0-9]+\) died' "$log"; }
lost() {
  xdotool mouseup 3
  shot lost
  echo "play-window: $1" >&2
  grep -a -E '^(Bullet: kind 0 of Marra hit|Characters: .* died|Player: restored)' "$log" | tail -12
  exit 1
}
# Out of the fight for a while: the aim let go, a walk back into room 1 and a wait there (her health comes back over
# some seconds), then in again. Answers at once when she dies on the way (the fight's next look sees it).
fall_back() {
  local i
  echo "play-window: her health at $her_health: back into room 1 until it comes back"
  xdotool mouseup 3
  retreats=$((retreats + 1))
  walk_to 445 200 30 300 || return 0
  walk_to 210 270 40 300 || return 0
  for i in $(seq 1 300); do
    look
    she_died && return 0
    is "$her_health > 0.95" && break
  done
  echo "play-window: her health at $her_health: into room 2 again"
  through_door || return 0
  to_stand || return 0
  aim_pistol
}
# The right button held: the pistol drawn and aimed (the gun camera turns with the mouse once she aims), at most 40
# looks.
aim_pistol() {
  local n i
  n="$(grep -a -c -F -- '-> StoodWeaponAiming' "$log" || true)"
  xdotool mousedown 3
  for i in $(seq 1 40); do
    look
    [ "$(grep -a -c -F -- '-> StoodWeaponAiming' "$log" || true)" -gt "$n" ] && break
  done
  aim_x="$her_x" aim_y="$her_y"
}
fight() {
  local target=guard guard_hidden=0 settled=0 hidden=0 before line r u far wide high
  deaths_seen="$(deaths)"
  to_stand || true
  aim_pistol
  shot enter
  while ! guard_dead || ! captain_dead; do
    look
    if she_died; then
      restored
      enter_room2
      to_stand || continue
      aim_pistol
      settled=0
      continue
    fi
    # Dead, and not yet back at the checkpoint: no more shots.
    [ "$her_sight" = dead ] && continue
    # Pushed or walked off 150 units from where she began to aim: the aim let go, back to her stand, aimed again.
    if is "($her_x - $aim_x) ^ 2 + ($her_y - $aim_y) ^ 2 > 22500"; then
      echo "play-window: she moved off while aiming, to ($her_x, $her_y): back to her stand"
      xdotool mouseup 3
      frames 3
      to_stand || continue
      aim_pistol
      continue
    fi
    [ "$guard_sight" = dead ] && [ "$captain_sight" = dead ] && break
    # The guard, unless he is dead or has been hidden for four looks running while the captain is in sight; the
    # captain then until the guard is seen again (turned between them each look, the aim never settles on either).
    if [ "$guard_sight" = in ]; then guard_hidden=0; else guard_hidden=$((guard_hidden + 1)); fi
    if [ "$guard_sight" = dead ]; then target=captain
    elif [ "$guard_hidden" -eq 0 ] || [ "$captain_sight" != in ]; then target=guard
    elif [ "$guard_hidden" -ge 4 ]; then target=captain
    fi
    if [ "$(eval echo "\$${target}_sight")" != in ]; then
      hidden=$((hidden + 1))
      # Hidden from this stand for a while: over to the other one.
      if [ "$hidden" -ge 12 ]; then
        other_stand
        echo "play-window: the $target hidden from her stand: over to ($stand_x, $stand_y)"
        xdotool mouseup 3
        frames 3
        to_stand || continue
        aim_pistol
        hidden=0
        continue
      fi
    else
      hidden=0
    fi
    r="$(eval echo "\$${target}_right")" u="$(eval echo "\$${target}_up")" far="$(eval echo "\$${target}_far")"
    # Within 8 units of the chest's middle across and 12 up and down, as seen from the eye, the shot is let go after
    # one look held still; further off the aim is turned on by most of the way (aiming on foot a count turns it by
    # 0.075 degrees).
    wide="$(calc "w = 8 / ($far + 1) * 57.3; w < 0.6 ? 0.6 : w")" high="$(calc "h = 12 / ($far + 1) * 57.3; h < 0.8 ? 0.8 : h")"
    if is "$r > $wide || $r < -$wide || $u > $high || $u < -$high"; then
      mouse_by "$(calc "($r) * 0.8 / 0.075")" "$(calc "-($u) * 0.8 / 0.075")"
      settled=0
      continue
    fi
    # Hurt very badly: back through the door into room 1, out of the soldiers' sight, until her health has come
    # back (the walk to a stand costs her health under fire; a fall back at once from there costs more).
    if is "$her_health < 0.15"; then
      fall_back
      settled=0
      continue
    fi
    settled=$((settled + 1))
    [ "$(eval echo "\$${target}_sight")" = in ] || continue
    [ "$shots" -lt 60 ] || lost "the $target lives after $shots shots"
    [ "$shots" -eq 0 ] && shot aim
    # The magazine holds 12: a reload (R) after each twelve shots.
    if [ "$shots" -gt 0 ] && [ "$((shots % 12))" -eq 0 ]; then key r 0.5; frames 20; fi
    before="$(hits)"
    shots=$((shots + 1))
    xdotool mousedown 1
    frames 1
    xdotool mouseup 1
    frames 2
    if [ "$(hits)" -gt "$before" ]; then
      line="$(grep -a -E '^Bullet: kind 0 of Marra hit ' "$log" | tail -1)"
      echo "play-window: shot $shots at the $target: ${line#Bullet: kind 0 of Marra }"
    else
      echo "play-window: shot $shots at the $target (${r}, ${u} off, $far away) missed"
    fi
    [ "$shots" -le 8 ] && shot "$shot_name$shots"
    settled=0
  done
  xdotool mouseup 3
  sleep 1.5
  shot won
  grep -a -E '^(Bullet: kind 0 of Marra hit|Characters: Guard.* died)' "$log" | tail -12
  echo "play-window: the fight in room 2 won: both soldiers shot dead with $shots shots, $lives deaths and $retreats falls back before"
}

enter_room2
# The fight's shots keep their names free of room 3's burst in the walk.
if [ "$mode" = fight ]; then shot_name=fire; fight; exit 0; fi
shot_name=hit
fight
# Both soldiers dead, from the stand she won at on into room 3 by room 2's wall at y 0, north of the crate and clear of
# the cargo stack: from the flank stand back along the south wall to the door's stand first (north from the flank
# stand, room 3's side by room 2 holds her at y 350).
sleep 0.5
shot room2
no_door=1
if [ "$stand_x" != 455 ]; then
  face 455 340 0 3
  walk_to 455 340 30 300 || { echo "play-window: she died in room 2" >&2; exit 1; }
fi
face 540 40 0 3
walk_to 540 40 40 300 || { echo "play-window: she died in room 2" >&2; exit 1; }
walk_to 900 60 40 300 || { echo "play-window: she died on the way into room 3" >&2; exit 1; }
no_door=""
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
# Quit to the menu from the pause page (its third item, and "Yes" in the box that asks): the main menu shows over the act's rooms again, read afresh
# for it, from the main-menu camera (menu2.png; before, the menus after play showed over a cleared frame).
key Escape
wait_for 'Front end: paused' 60
sleep 1
key Down
key Down
key Return
# The box asks "Leave the game?" with "Yes" on its bar.
wait_for 'Message box: Leave the game?' 60
sleep 1
key Return
wait_for 'Front end: main menu shown' 300 2
wait_for 'Menu background: sequence' 120 2
# As long into the menu as menu.png: the title sequence's view darkens over its first seconds (the frame's mean
# falls by about a sixth from half a second to three), and a shot a second later read as a dimmer second menu.
sleep 2
shot menu2
grep -a -E '^(Front end|View: camera|Player: in region|Player: Fire: |Doors: door 0 open,|Menu background)' "$log" | tail -14
