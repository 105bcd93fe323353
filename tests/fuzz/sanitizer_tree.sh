# Sourced by the sanitizer scripts of tests/fuzz: installs clang and its runtimes when they are missing and
# configures an instrumented tree.
#
#   sanitizer_tree DIR FLAGS [CMAKE_ARGUMENT...]
#
# SANITIZER_COMPILER=gcc configures with GCC instead, whose sanitizer runtimes come with the compiler the build
# already installs (no fuzzing engine then: the fuzz targets build as their replays only); SANITIZER_OPT_FLAGS
# replaces the optimisation and debug flags ("-O2 -g"); SANITIZER_TEST_OPT_FLAGS the test programs' own ("-O0").

sanitizer_tree() {
  local build="$1" flags="$2"
  shift 2
  local cc=clang cxx=clang++
  if [ "${SANITIZER_COMPILER:-clang}" = gcc ]; then
    cc=gcc cxx=g++
  elif ! command -v clang++ >/dev/null ||
     ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
     ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.tsan-x86_64.a" >/dev/null; then
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "Installing clang and its runtimes (clang libclang-rt-14-dev)..."
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev >/dev/null
  fi
  "$root/tools/install-deps.sh"
  local opt=()
  if [ -n "${SANITIZER_OPT_FLAGS:-}" ]; then
    opt=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=$SANITIZER_OPT_FLAGS -DNDEBUG"
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$SANITIZER_OPT_FLAGS -DNDEBUG")
  fi
  [ -z "${SANITIZER_TEST_OPT_FLAGS:-}" ] || opt+=("-DQENTARA_TEST_OPT_FLAGS=$SANITIZER_TEST_OPT_FLAGS")
  CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DQENTARA_BENCH=OFF "${opt[@]}" "$@" >/dev/null
}
