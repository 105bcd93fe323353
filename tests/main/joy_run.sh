# Sourced by the pad-replay game tests: joy_run NAME FRAMES JOY CONSOLE [OPTION...] runs the headless game on the null
# device with its own runtime and settings folders under $work, the console lines CONSOLE piped in, the pad replay
# joy/JOY.joy (JOY itself when it is a path) and the further command-line options, writing $work/NAME.log.
joy_run() {
  local name="$1" frames="$2" joy="$3" console="$4" runtime="$work/$1"
  shift 4
  [[ "$joy" == */* ]] || joy="joy/$joy.joy"
  mkdir -p "$runtime/cfg/qentara" "$runtime/data"
  printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n; end\n' \
    > "$runtime/cfg/qentara/registry.txt"
  printf '%b' "$console" |
    XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/cfg" XDG_DATA_HOME="$runtime/data" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ./qentara -nodialog -640 "-frames:$frames" "-joy:$joy" "$@" > "$work/$name.log" 2>&1
}

# joy_run_pair runs the caller's run() as "first" and "second" side by side; a game that fails prints the tail of its
# log and ends the test through the caller's fail().
joy_run_pair() {
  local first second
  run first & first=$!
  run second & second=$!
  wait "$first" || { tail -n 40 "$work/first.log"; fail "the first run failed"; }
  wait "$second" || { tail -n 40 "$work/second.log"; fail "the second run failed"; }
}

# joy_check_menu_to_end checks that both runs of joy_run_pair ended and that the first passed the milestones of a
# game played from the main menu to the score page's close, in order, through the caller's fail().
joy_check_menu_to_end() {
  local log expected milestones
  for log in first second; do
    grep -q -a '^Qentara ended' "$work/$log.log" || fail "the $log run did not end"
  done
  expected=$'Playthrough: intro\nPlaythrough: menu\nPlaythrough: new game\nPlaythrough: play\nPlaythrough: results\nPlaythrough: end'
  milestones="$(grep -a '^Playthrough: ' "$work/first.log" | sed 's/ at frame .*//')"
  [ "$milestones" = "$expected" ] || fail "the milestones: $(tr '\n' ';' <<<"$milestones")"
}
