#!/usr/bin/env bash
# Builds both targets and runs every test:
#   build/native  x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   build/i386    32-bit x86 (g++ -m32), tests run under qemu-i386
# Warnings are errors. CMake's default generator is used unless a build
# folder was already configured with another one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

run_target() {
  local dir=$1
  shift
  echo "=== configure $dir ==="
  cmake -S . -B "$dir" -DTALVOR_WERROR=ON "$@"
  echo "=== build $dir ==="
  cmake --build "$dir" -j "$jobs"
  echo "=== test $dir ==="
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_target build/native -DTALVOR_SANITIZE=ON
run_target build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake
