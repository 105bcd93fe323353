#!/usr/bin/env bash
# Runs the built game headless on the demo data for 2200 frames (22 s of play or more) with its sound going to SDL's disk
# driver, "qenta.playmovie intro" in its zwStartup.txt, and checks the capture (qentara-sound check-capture): the
# emitter's 1500 Hz band on the side of the screen its start line reports and at the gain it reports, then on the
# side and at the gain of each turn it reports as the view moves, the music's
# 110 Hz bass fading in and never gapping past its loop points, the override music's 523/659/784 Hz chord at the
# door's second opening rising while the bass falls within 1.2 s without a hole between them, the chord, ended a
# second after it starts, fading out over 3 s from the output frame of its end line and then the bass fading back
# in over 3 s, no click (a sample out of
# the line of its neighbours on both sides), the movie's 440 Hz tone, the emitter's band checked except while the
# opening pan's tone "IntroTone" (the same hum, unplaced) plays; and that the movie's sound found the device and the
# console's "Sound: music" lines of the override and its end and the "Sound: region music" line of the music's return; the
# door's 2 kHz machinery burst at the output frame of each of its "Sound: machinery 0 start" lines, right of
# centre, with the "Sound: particle 6001" line.
# Then a second run of 600 frames at 30 a second on the recorded walk: the rope's creak (the tracked sound's 620 Hz
# hum; once the listener has come into the rope's room with the opening pan, the rope is made again from the console,
# "qenta.link disable|enable 8010", so that its creak starts in the listener's room and is not heard through the
# walls), the water ambience (its noise above 6 kHz), the loose crate's landing (its burst above 6 kHz) and each of
# the player's steps in water (their 1250 Hz tap,
# those at least 0.3 s after any step before, the soldier's too) heard at the output frames their console lines give;
# both captures are written as WAVs beside them.
# Usage: tools/check-demo-sound.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
run="$(mktemp -d /tmp/qentara_sound_check_XXXXXX)"
[ -n "${KEEP:-}" ] && echo "kept in $run" || trap 'rm -rf "$run"' EXIT
for part in fragments Act1.dat GameSetup.cfg QENTA.dat Streams.dat sfx dxv.dat fmv; do cp -r "$build/$part" "$run/"; done
mkdir -p "$run/cfg/qentara" "$run/data" "$run/xdg"
printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n; end\n' \
  > "$run/cfg/qentara/registry.txt"
echo "qenta.playmovie intro" > "$run/zwStartup.txt"
# At most 100 frames a second: 2200 frames are at least 22 s of play on any machine, past the end of the override
# music's return (some 20 s in), which is all the checks need.
printf '[dedevirud.config]\nframelimit=100\n' > "$run/vlx.ini"
cd "$run"
XDG_CONFIG_HOME="$run/cfg" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/xdg" SDL_VIDEODRIVER=dummy \
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$run/capture.raw" "$build/qentara" -nodialog -frames:2200 > game.log 2>&1 || true
format=$(grep -m1 '^Audio: output' game.log || true)
start=$(grep -m1 '^Sound: emitter 8010 starts' game.log || true)
echo "$format"
grep -E '^Sound: emitter 8010 (starts|turns)' game.log || true
grep -E '^(Movie|Wave output)' game.log || true
status=0
grep -E '^Sound: (music|region music)' game.log || true
if ! grep -q '^Sound: music "sfx\\Music\\DeckAlert" overrides' game.log; then
  echo "FAIL: no override music line"
  status=1
fi
for line in '^Sound: music "sfx\\Music\\DeckAlert" ends' '^Sound: region music "DeckTheme"'; do
  grep -q "$line" game.log || { echo "FAIL: no console line $line"; status=1; }
done
if grep -qE 'Audio device already open|Wave output: the device does not open' game.log; then
  echo "FAIL: the movie's sound did not reach the device"
  status=1
fi
[[ "$format" =~ output\ ([0-9]+)\ channels\ at\ ([0-9]+)\ Hz\ \(f32\) ]] || { echo "FAIL: no f32 output line"; exit 1; }
channels=${BASH_REMATCH[1]} rate=${BASH_REMATCH[2]}
[[ "$start" =~ gain\ ([0-9.]+),\ pan\ [-0-9.]+\ \((screen|off\ screen)\ (left|right)\) ]] || { echo "FAIL: no emitter start line"; exit 1; }
lines=("${BASH_REMATCH[3]}" "${BASH_REMATCH[1]}")
# Each turn of the view that brings the emitter to the listener's other side: its side by the pan's sign.
while read -r turn; do
  [[ "$turn" =~ gain\ ([0-9.]+),\ pan\ (-?)[0-9.]+ ]] || continue
  lines+=("$([ -n "${BASH_REMATCH[2]}" ] && echo left || echo right)" "${BASH_REMATCH[1]}")
done < <(grep '^Sound: emitter 8010 turns' game.log || true)
# The door's machinery: a burst at the output frame of each of its starts.
doors=$(grep -E '^Sound: machinery 0 start, output frame [0-9]+$' game.log | sed 's/.*output frame //' | paste -sd, - || true)
grep -qE '^Sound: machinery 0 (start|loop|stop)' game.log || { echo "FAIL: no machinery line"; status=1; }
[ -n "$doors" ] || { echo "FAIL: no machinery start line with its output frame"; status=1; doors=0; }
grep -qE '^Sound: particle 6001 (start|loop)' game.log || { echo "FAIL: no particle 6001 line"; status=1; }
# The opening pan's tone "IntroTone" is the emitter's hum played once more, unplaced: its stretch is not the emitter's.
bands=()
tone_start=$(grep -m1 '^Sound: named sound "IntroTone" starts' game.log | sed 's/.*output frame //' || true)
tone_stop=$(grep -m1 '^Sound: named sound "IntroTone" stops' game.log | sed 's/.*output frame //' || true)
[ -n "$tone_start" ] && bands+=(band "$tone_start-${tone_stop:-999999999}")
# The override music's end fade and the music's return are timed from the output frame of the game's end order.
ends=$(grep -m1 -E '^Sound: music "sfx\\Music\\DeckAlert" ends .*, output frame [0-9]+$' game.log | sed 's/.*output frame //' || true)
[ -n "$ends" ] || { echo "FAIL: no override music end line with its output frame"; status=1; ends=0; }
"$build/tools/qentara-sound" check-capture "$run/capture.raw" "$channels" "$rate" "${lines[@]}" doors "$doors" "${bands[@]}" \
  ends "$ends" || status=1

# The second run: the world's sounds at their times.
walk="$run/walk"
mkdir -p "$walk/cfg/qentara" "$walk/data" "$walk/xdg"
for part in fragments Act1.dat GameSetup.cfg QENTA.dat Streams.dat sfx dxv.dat fmv demo_walk.joy; do cp -r "$build/$part" "$walk/"; done
cp "$run/cfg/qentara/registry.txt" "$walk/cfg/qentara/"
printf '[dedevirud.config]\nframelimit=30\n' > "$walk/vlx.ini"
cd "$walk"
mkfifo console
(
  exec 3>console
  for _ in $(seq 1 600); do
    region=$(grep -m1 '^Sound: tracked sound .* hums' game.log 2>/dev/null | sed 's/.* in region \([0-9-]*\),.*/\1/' || true)
    [ -n "$region" ] && grep -q "^Sound: listener in region $region," game.log && break
    sleep 0.1
  done
  echo "qenta.link disable 8010" >&3
  sleep 0.3
  echo "qenta.link enable 8010" >&3
  sleep 60
) &
feeder=$!
XDG_CONFIG_HOME="$walk/cfg" XDG_DATA_HOME="$walk/data" XDG_RUNTIME_DIR="$walk/xdg" SDL_VIDEODRIVER=dummy \
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$walk/capture.raw" "$build/qentara" -nodialog -frames:600 -joy:demo_walk.joy \
  < console > game.log 2>&1 || true
kill "$feeder" 2>/dev/null || true
frame() { sed 's/.*output frame //'; }
creak=$(grep '^Sound: tracked sound .* hums' game.log | sed -n 2p | frame || true)
ambience=$(grep -m1 '^Sound: water ambience voices started' game.log | frame || true)
impact=$(grep -m1 '^Sound: impact "Wood Crate"' game.log | frame || true)
windows=()
[ -n "$creak" ] && windows+=("creak:620:$creak:1") || { echo "FAIL: the rope's creak did not start again"; status=1; }
[ -n "$ambience" ] && windows+=("ambience:>6000:$ambience") || { echo "FAIL: no water ambience line"; status=1; }
# The loose crate's landing: a broadband burst, its first tenth of a second well over what came before.
[ -n "$impact" ] && windows+=("impact:>6000:$impact:0.1") || { echo "FAIL: no impact line of the loose crate"; status=1; }
# The player's steps, each heard when no step of its own or of another character (the soldier's shoes sound alike)
# came in the 0.3 s before it. A step she takes in a landing ("Land", "Land_Roll") is left out: it sounds at about a
# sixth of a plain step's level, and since the soldiers react within the half
# second the walk's roll lands under their fire, whose pellets fill the same band.
last=-100000
while read -r kind step; do
  [ "$kind" = player ] && (( step - last >= rate * 3 / 10 )) && windows+=("step:1250:$step:0.1")
  last=$step
done < <(awk '/^Characters: player state /{ landing = ($0 ~ /-> [0-9]+ "Land/) }
              /^Sound: (player step|step of owner)/{ kind = ($0 ~ /^Sound: player step/) ? (landing ? "landing" : "player") : "step"
                                                      sub(/.* output frame /, ""); print kind, $0 }' game.log \
  | sort -k2,2n || true)
(( ${#windows[@]} >= 5 )) || { echo "FAIL: too few of the world's sounds reported (${#windows[@]})"; status=1; }
"$build/tools/qentara-sound" check-windows "$walk/capture.raw" "$channels" "$rate" "${windows[@]}" || status=1
# What a person hears: both captures as WAVs in the run's folder (KEEP=1 keeps it), and the walk's level each second.
"$build/tools/qentara-sound" wav "$run/capture.raw" "$channels" "$rate" "$run/capture.wav" > /dev/null || status=1
echo "the walk's RMS each second (left, right):"
"$build/tools/qentara-sound" wav "$walk/capture.raw" "$channels" "$rate" "$walk/capture.wav" || status=1
exit $status
