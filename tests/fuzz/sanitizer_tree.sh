# Sourced by the sanitizer scripts of tests/fuzz: installs clang and its runtimes when they are missing and
# configures an instrumented tree.
#
#   sanitizer_tree DIR FLAGS [CMAKE_ARGUMENT...]

sanitizer_tree() {
  local build="$1" flags="$2"
  shift 2
  if ! command -v clang++ >/dev/null ||
     ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
     ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.tsan-x86_64.a" >/dev/null; then
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "Installing clang and its runtimes (clang libclang-rt-14-dev)..."
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev >/dev/null
  fi
  "$root/tools/install-deps.sh"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DQENTARA_BENCH=OFF "$@" >/dev/null
}
