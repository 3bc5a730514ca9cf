#!/usr/bin/env bash
# Builds both targets and runs every test, then the threaded stress test
# under ThreadSanitizer:
#   build/native  x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   build/i386    32-bit x86 (g++ -m32), tests run under qemu-i386
#   build/tsan    x86_64 with ThreadSanitizer: the runtime and stress_tests only
# Warnings are errors. CMake's default generator is used unless a build
# folder was already configured with another one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

configure() {
  local dir=$1
  shift
  echo "=== configure $dir ==="
  cmake -S . -B "$dir" -DTALVOR_WERROR=ON "$@"
}

run_target() {
  local dir=$1
  configure "$@"
  echo "=== build $dir ==="
  cmake --build "$dir" -j "$jobs"
  echo "=== test $dir ==="
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# One suite only: its target and the tests whose names match the pattern.
run_suite() {
  local dir=$1 target=$2 pattern=$3
  shift 3
  configure "$dir" "$@"
  echo "=== build $dir ($target) ==="
  cmake --build "$dir" -j "$jobs" --target "$target"
  echo "=== test $dir ($target) ==="
  (cd "$dir" && ctest --output-on-failure --no-tests=error -R "$pattern")
}

run_target build/native -DTALVOR_SANITIZE=ON
run_target build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake
run_suite build/tsan stress_tests '^ConcurrentSessionsTest[.]' -DTALVOR_TSAN=ON
