#!/usr/bin/env bash
# Runs the multi-threaded tests under ThreadSanitizer: task lists and threads, the physics lock, the character
# proxies' support checks on several readers, the link queues,
# the mesher and the region models it fills (the flag words beside the frame), the region builds over frames, streaming, the deferred device objects the workers fill, the null device's state on its owner beside loaders' textures, the view light
# lists built while the g-buffer draws, the audio engine, the model animation states and their fan-out, the movie player's shape pool,
# the particle manager's update task, the environment probes' cube loads on the background loader, the navigation-mesh manager, the teams' mesh builds beside their level clear, the respawn points' visibility checks beside the actor update, the AI service workers beside their manager, the path following's try of the moving bodies' list beside its writer, the AI object pools and the AI level lock, the actor table's handle readers beside its writer, and the character loader's creation jobs and
# cut-scene slots, the creator's command queue between its client and the model builder, the faces stepped side by side, the beam balance's console tuning, the cover queries beside the world's readers, the rope cut, the hazard list's changes under the game's object-list lock, the water landings queued from any thread, the bump maps' hand-over from the physics step, the water's knock-downs of soldiers, the characters' contacts and the content bodies' notices taken by the AI update, the front end's movie command queue, its renderers' lock order and background movie reads, and the editor link's network thread, inbox
# and send queue, and the editor host's highlight lines beside the frame that draws them; then the game itself
# ("qentara"): the recorded walk replayed headless for TSAN_GAME_FRAMES frames (400) on the null device, in the
# data folder of the main build (build/, which must have been built; the run is left out, and said so, when it has
# not), with the suppressions of tsan.supp and of the game's open faults (tsan-game-open.supp). Prints one line per
# test program and fails on any report.
#
#   tests/fuzz/run-tsan.sh [JOBS [PROGRAM...]]      (default 4 jobs, every program below; "qentara" the game run)
#
# TSAN_BUILD names another tree than build-tsan/ (CI's pass: tests/fuzz/run-ci-sanitizers.sh); SANITIZER_COMPILER
# and SANITIZER_OPT_FLAGS choose GCC and the optimisation (tests/fuzz/sanitizer_tree.sh).
# Needs clang and its sanitizer runtimes (Debian 12: clang libclang-rt-14-dev); installs them with apt-get when
# they are missing. Builds the instrumented tree build-tsan/ beside build/; each program's output is left in
# build-tsan/tsan/NAME.log; tsan.supp holds the suppressions of reports inside system libraries. The engine
# replaces operator new and delete, as the sanitizer's runtime does: the link keeps the engine's
# (--allow-multiple-definition).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TSAN_BUILD:-$root/build-tsan}"
jobs="${1:-4}"

# Program, its working folder in the tree, and its tests that run threads (a gtest filter).
runs=(
  "core_tests tests/app/core TaskScheduler*:LoaderTaskQueue*:EngineLocks*:NamedThread*:ReadWriteLock*"
  "physics_tests tests/physics PhysicsLock*:PhysicsWorldLock*:FloatingCrate*:ContentBodiesTest.TheStepListsEveryDynamicBody*"
  "platform_physics_tests tests/platform/physics PhysProxy.ReadersOnSeveralThreads*"
  "physics_links_tests tests/physics/links LinkQueues*:Ropes.*"
  "world_streaming_tests tests/world/streaming *"
  "world_tests tests/world RegionModelCreation.ABuildOverFrames*:RegionStaging.TheWorker*"
  "models_tests tests/models MesherModelServices*:RegionModelServices*:ModelHandles.TwoThreads*"
  "render_tests tests/render DeferredObjects*:FanOut*"
  "platform_gfx_tests tests/platform/gfx NullDeviceTest.ResourcesAreMadeSafely*:NullDeviceTest.TheOwnerSetsState*"
  "render_lighting_tests tests/render/lighting DeferredFrame.TheListBuilt*:DeferredFrame.GBuffer*:Particles*:ParticlePass*:ParticleStates.ASkinnedEmitter*:EnvProbes.AContentRecord*:DPShadows.TheManagersCasterBatches*"
  "audio_tests tests/audio *"
  "anim_tests tests/anim ModelAnimStates*"
  "vantalib_tests tests/vantalib ShapePool*"
  "ai_tests tests/ai NavMeshManager*:NavRegionMeshes*:NavObstacles.ABusyItemLock*:ObjectPool.Threads*:LineOfSightCache*:ActorHealth*:TeamManagers*:ActorUpdate.ADeadSoldierRespawns*:ActorUpdate.TheLevelEndWaits*:ServiceQueries*:SweptByWater*:ActorContacts*:ActorGrips.TheStepsBodyNotices*:MovementTasks.AMovingBodyWithinReach*"
  "ai_actors_tests tests/ai/actors ActorTable.HandleReaders*"
  "models_characters_tests tests/models/characters StreamingTest.Shutdown*:ClipTest.SlotsFilledOnlyUnderTheSlotLock"
  "models_creator_tests tests/models/creator CreatorQueue.AClientThread*:CreatorAssembly.TheClientShows*"
  "character_tests tests/character FacialBehaviourTest.FacesOfOneKind*"
  "climb_tests tests/climb Tuning.TheConsoleTunesWhileTheBalanceStepsOnAnotherThread"
  "hkAbi_tests tests/hkAbi CoverSystemTest.TheStepThreadsQueriesShareTheWorldWithItsReaders"
  "gameplay_tests tests/gameplay HazardTest.AListChange*"
  "water_tests tests/water WaterFrame*:WaterStep*:WaterGridManager.TheSoundsSamples*:SprayPool*:SpraySpawn*:WaterParticles*:WaterParticulates*:WaterBumpMaps.LandedParticles*:WaterBumpTextures.TheStepHands*"
  "frontend_tests tests/frontend FlashHolder.AFullQueue*:FlashHolder.ARenderers*:FlashTable.Background*:FlashTable.ARefused*"
  "editorlink_tests tests/editorlink NetLink*:NetInbox*:NetClient*:WorldHistory*:MapAccess*:RenderHighlight.TheHost*"
)
[ $# -gt 1 ] && { shift; wanted=" $* "; } || wanted=""

source "$root/tests/fuzz/sanitizer_tree.sh"
source "$root/tools/ci-failures.sh"
sanitizer_tree "$build" "-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -Wl,--allow-multiple-definition"
programs=()
for run in "${runs[@]}"; do
  read -r name _ <<<"$run"
  [ -z "$wanted" ] || [[ "$wanted" == *" $name "* ]] && programs+=("$name")
done
game=0
[ -z "$wanted" ] || [[ "$wanted" == *" qentara "* ]] && { game=1; programs+=(qentara); }
mkdir -p "$build/tsan"
if ! cmake --build "$build" --target "${programs[@]}" -j "$jobs" 2>&1 | tee "$build/tsan/build.log"; then
  ci_failure "the ThreadSanitizer tree's build" "$build/tsan/build.log" sanitize
  exit 1
fi

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$root/tests/fuzz/tsan.supp ${TSAN_OPTIONS:-}"
mkdir -p "$build/tsan"
status=0
printf '%-24s %8s %8s %s\n' program failed reports log
for run in "${runs[@]}"; do
  read -r name dir filter <<<"$run"
  [ -z "$wanted" ] || [[ "$wanted" == *" $name "* ]] || continue
  log="$build/tsan/$name.log"
  (cd "$build/$dir" && "$build/$name" --gtest_filter="$filter" >"$log" 2>&1) && code=0 || code=$?
  reports="$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)"
  failed="$(grep -o '[0-9]* FAILED TEST' "$log" | grep -o '^[0-9]*' || echo 0)"
  [ "$code" -ne 0 ] && [ "$failed" = 0 ] && failed="exit $code"
  printf '%-24s %8s %8s %s\n' "$name" "$failed" "$reports" "$log"
  { [ "$code" -eq 0 ] && [ "$reports" -eq 0 ]; } || { status=1; ci_failure "$name (ThreadSanitizer)" "$log" sanitize; }
done

# The game: the recorded walk's replay with its console lines (tests/main/demo_replay_test.sh), in a settings and
# save folder of its own, with two task workers as the whole-game tests run.
if [ "$game" = 1 ]; then
  log="$build/tsan/qentara.log"
  data="$root/build"
  if [ ! -f "$data/demo_walk.joy" ] || [ ! -f "$data/Act1.dat" ]; then
    printf '%-24s %8s %8s %s\n' qentara - - "left out: $data holds no built game data"
  else
    home="$(mktemp -d)"
    mkdir -p "$home/cfg/qentara" "$home/data"
    # The sanitizer reads one suppression file: both lists in one.
    cat "$root/tests/fuzz/tsan.supp" "$root/tests/fuzz/tsan-game-open.supp" >"$home/tsan.supp"
    printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\nANTIALIASING=dword:00000000\n; end\n' \
      > "$home/cfg/qentara/registry.txt"
    (cd "$data" && printf 'qenta.playerstates 1\nqenta.placeactor 102 740 120 0 0.5 180 30\nai_walk 101 660 320 600 285\nqenta.killactor 101 18\n' |
      TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$home/tsan.supp" \
      XDG_RUNTIME_DIR="$home" XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" QENTARA_WORKER_THREADS=2 \
      "$build/qentara" -nodialog -640 "-frames:${TSAN_GAME_FRAMES:-400}" -joy:demo_walk.joy >"$log" 2>&1) && code=0 || code=$?
    rm -rf "$home"
    reports="$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)"
    ended="$(grep -c -a '^Qentara ended' "$log" || true)"
    failed=0
    [ "$code" -ne 0 ] && failed="exit $code"
    [ "$ended" -gt 0 ] || failed="no end"
    printf '%-24s %8s %8s %s\n' qentara "$failed" "$reports" "$log"
    { [ "$code" -eq 0 ] && [ "$ended" -gt 0 ] && [ "$reports" -eq 0 ]; } ||
      { status=1; ci_failure "the game's recorded walk (ThreadSanitizer)" "$log" sanitize; }
  fi
fi
exit $status
