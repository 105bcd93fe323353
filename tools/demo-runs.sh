#!/usr/bin/env bash
# Runs the demo headless again and again and reports every run that did not end normally: N runs on the null
# device (SDL's dummy video and audio drivers) and M on OpenGL (on a virtual display with Xvfb when xvfb-run is
# installed, else offscreen on the dummy drivers). Run by hand after tools/build.sh (or tools/run-demo.sh).
#
#   tools/demo-runs.sh [NULL_RUNS] [GL_RUNS] [FRAMES]       (defaults: 30, 10, 300)
#
# A run ended normally when the game's exit status is 0, its log ends with "Qentara ended", it wrote no crash
# report and the device reported no invalid call ("gfx: invalid call"). Each run gets its own settings, data and
# runtime folders (the render device is chosen in its settings; the instance lock is its own, so other copies of
# the game on the machine do not refuse it); the logs of the runs that failed are kept in build/demo-runs/.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
null_runs="${1:-30}"
gl_runs="${2:-10}"
frames="${3:-300}"
[ -x "$build/qentara" ] || { echo "no build/qentara: run tools/build.sh first" >&2; exit 2; }
xvfb=""
if command -v xvfb-run >/dev/null; then xvfb=1; else
  echo "xvfb-run is not installed: the OpenGL runs draw offscreen on the dummy drivers"
fi
keep="$build/demo-runs"
rm -rf "$keep"
mkdir -p "$keep"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One run: device (0 OpenGL, 1 null), run name. Prints one line; returns 0 when the run ended normally.
run_one() {
  local device="$1" name="$2" home="$work/$2"
  mkdir -p "$home/config/qentara" "$home/data" "$home/run"
  chmod 700 "$home/run"
  printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:%08x\n; end\n' "$device" \
    >"$home/config/qentara/registry.txt"
  local env=(env XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
             SDL_AUDIODRIVER=dummy)
  local log="$home/out.log" start end status problems=()
  start=$(date +%s)
  if [ "$device" = 0 ] && [ -n "$xvfb" ]; then
    (cd "$build" && "${env[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" ./qentara -nodialog -frames:"$frames") \
      >"$log" 2>&1
  else
    (cd "$build" && "${env[@]}" SDL_VIDEODRIVER=dummy ./qentara -nodialog -frames:"$frames") >"$log" 2>&1
  fi
  status=$?
  end=$(date +%s)
  [ "$status" -eq 0 ] || problems+=("exit status $status")
  [ "$(grep -v '^$' "$log" | tail -1)" = "Qentara ended" ] || problems+=("no end line")
  compgen -G "$home/data/qentara/crash_*.txt" >/dev/null && problems+=("crash report $(ls "$home"/data/qentara/crash_*.txt)")
  local invalid
  invalid="$(grep -c 'gfx: invalid call' "$log")"
  [ "$invalid" -eq 0 ] || problems+=("$invalid invalid device calls")
  if [ "$device" = 0 ] && grep -q 'No OpenGL context could be made' "$log"; then problems+=("no OpenGL context"); fi
  if [ ${#problems[@]} -eq 0 ]; then
    printf '%-8s ok      %3ss\n' "$name" "$((end - start))"
    return 0
  fi
  cp "$log" "$keep/$name.log"
  cp "$home"/data/qentara/crash_*.txt "$keep/" 2>/dev/null
  printf '%-8s FAILED  %3ss  %s (log: %s)\n' "$name" "$((end - start))" "$(IFS=';'; echo "${problems[*]}")" \
    "$keep/$name.log"
  return 1
}

failed=0
for i in $(seq 1 "$null_runs"); do run_one 1 "null-$i" || failed=$((failed + 1)); done
for i in $(seq 1 "$gl_runs"); do run_one 0 "gl-$i" || failed=$((failed + 1)); done
echo "$((null_runs + gl_runs)) runs of $frames frames ($null_runs null device, $gl_runs OpenGL${xvfb:+ under Xvfb}):" \
  "$failed did not end normally"
[ "$failed" -eq 0 ]
