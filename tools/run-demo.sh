#!/usr/bin/env bash
# Installs, builds and runs the game on its built-in demo data, in build/ (the game's data folder is its working
# folder). With a display it opens the settings dialog and the window; without one it runs headless on SDL's dummy
# video and audio drivers, with or without arguments. Any arguments are passed on to the game; headless and without
# arguments it runs 2400 frames; headless it replays the recorded walk ("-joy:demo_walk.joy") unless a "-joy:" argument names another. Headless, the animation, pack, front-end, door, sequence, player, water-power, link,
# non-player character, pistol and device, and checkpoint lines are repeated at the end; then a second headless run replays the climbing hall's walk
# ("-joy:demo_climb.joy") and repeats its grab-point, climbing, ladder and cover lines, and a third the walk to the
# gallery's lip ("-joy:demo_ledge.joy") with its climbing and player-state lines, and a fourth the main menu's
# options page ("-menu -joy:joy/options_demo.joy") with its menu and options lines; last, the climb run's ladder and
# cover lines once more.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case " $* " in
  *" -help "*|*" --help "*|*" -h "*|*" -? "*)
    cat <<'USAGE'
usage: tools/run-demo.sh [OPTION]...
Installs the packages, builds the game and its demo data into build/ and runs the game there: with a display the
settings dialog and the window; without one headless on SDL's dummy drivers, by default 2400 frames of the recorded
walk and three more runs (the climbing hall, the gallery's lip, the options page), each with its console lines.
The options go to the game (headless the recorded walk is added unless a -joy: names another):
  -nodialog           no settings dialog: the stored settings
  -frames:N           ends after N frames; a timed run starts in play at act 1
  -menu               a timed run starts at the main menu
  -joy:FILE           replays the pads from FILE, or records them into it
  -640 -800 -1024 -1280 -1600 -1920
                      the window's resolution
  -fs                 full screen
  -screengrab:FOLDER  where "dedevirud.screenshot" saves its JPEGs
  -vellorn            developer options (-win:X,Y, -nopause; the editor link listens)
  -help               this text; build/qentara -help lists every option of the game
USAGE
    exit 0 ;;
esac
"$root/tools/build.sh"
cd "$root/build"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./qentara "$@"
fi
# Headless: eighty seconds of play by default (the rooms seen from the start camera stream in and mesh, "Regions:
# ... built", the recorded walk runs and then its second part, the key card and the water powers, its third, the torch, and its
# fourth, the pistol), then the animation lines again
# (the walking figure and its pose updates).
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
[ $# -gt 0 ] || set -- -nodialog -frames:2400
# The recorded walk is replayed unless the arguments name a recording of their own.
own_joy=0
case " $* " in *" -joy:"*) own_joy=1 ;; *) set -- "$@" -joy:demo_walk.joy ;; esac
set +e
if [ "$own_joy" -eq 0 ]; then
  # The recorded walk was walked with the soldiers' set-up lines of data/input/demo_walk.route (the captain placed,
  # the guard's walk, the guard killed at 18 s); without them its pads meet other soldiers and she dies on the way.
  # They are the route's own lines: with the guard killed earlier the run is not the walk its pads were made on.
  walk_lines='qenta.placeactor 102 740 120 0 0.5 180 30\nai_walk 101 660 320 600 285\nqenta.killactor 101 18\n'
  printf "$walk_lines" | ./qentara "$@" 2>&1 | tee run-demo.log
  status=${PIPESTATUS[1]}
else
  ./qentara "$@" 2>&1 | tee run-demo.log
  status=${PIPESTATUS[0]}
fi
echo "--- animation:"
grep '^Animation:' run-demo.log
echo "--- packs:"
grep -E '^(Mounted pack|Asset packs:)' run-demo.log
echo "--- front end:"
grep -E '^(Front end:|\[FLASH\] Main menu|\[FLASH\] HUD call)' run-demo.log || true
echo "--- doors:"
grep '^Doors:' run-demo.log
echo "--- water:"
grep -E '^Water( particles| on the lens)?:' run-demo.log
echo "--- sequences and graphs:"
grep -E '^(Sequences:|Lua: GSDbg:|View: camera "SequenceCam)' run-demo.log
echo "--- player:"
grep '^Player:' run-demo.log
echo "--- water powers:"
grep '^Powers:' run-demo.log || true
echo "--- pistol and devices:"
grep -E '^(Bullet|Explosion):' run-demo.log || true
echo "--- links:"
grep '^Links:' run-demo.log
echo "--- non-player characters:"
grep -E '^Characters: (NPC|clip|part models|[0-9]+ (behaviour|non-player))' run-demo.log
# Headless and without a recording of its own: a second run replays the climbing hall's walk.
if [ "$status" -eq 0 ] && [ "$own_joy" -eq 0 ]; then
  ./qentara -nodialog -frames:900 -joy:demo_climb.joy > run-demo-climb.log 2>&1
  climb_status=$?
  echo "--- climbing hall (demo_climb.joy):"
  grep -E '^(Setting teeter|Grab points:|Climbing:|Ladders:|Cover:)' run-demo-climb.log
  grep -E '^Characters: player state' run-demo-climb.log
  [ "$climb_status" -eq 0 ] || status=$climb_status
  # A third run replays the walk to the gallery's face and the catch of its lip.
  ./qentara -nodialog -frames:720 -joy:demo_ledge.joy > run-demo-ledge.log 2>&1
  ledge_status=$?
  echo "--- the gallery's lip (demo_ledge.joy):"
  grep -E '^Climbing:' run-demo-ledge.log
  grep -E '^Characters: player state' run-demo-ledge.log
  [ "$ledge_status" -eq 0 ] || status=$ledge_status
  # A fourth starts at the main menu and saves and loads the options, in a settings folder of its own (the
  # user's own settings are not changed).
  options_home="$(mktemp -d)"
  XDG_CONFIG_HOME="$options_home" ./qentara -nodialog -frames:300 -menu -joy:joy/options_demo.joy \
    > run-demo-options.log 2>&1
  options_status=$?
  rm -rf "$options_home"
  echo "--- the options page (joy/options_demo.joy):"
  grep -E '^(\[FLASH\] Main menu|Options:)' run-demo-options.log
  [ "$options_status" -eq 0 ] || status=$options_status
  # The climbing hall's way up the ladder and into cover, once more at the end.
  echo "--- up the ladder and into cover (demo_climb.joy):"
  grep -E '^(Ladders: player|Cover: player|Characters: player state .* -> (5[4-9]|7[89]) )' run-demo-climb.log || true
  # The checkpoint the act takes at the door, and the respawn there after a death, once more at the end.
  echo "--- the player's checkpoint (demo_walk.joy):"
  grep -E '^Player: (checkpoint section written|restored from checkpoint)' run-demo.log || true
fi
exit "$status"
