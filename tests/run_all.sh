#!/usr/bin/env bash
# Every test suite: the native suite (release build and an ASan+UBSan build), a short run of the
# fuzz targets, the installed library seen from a C99 program (CMake package and pkg-config), the
# Python suite against the package as pip installs it, the Python suite against an ASan+UBSan
# build of the extension and under valgrind memcheck, and a short run of the BitArray fuzz target.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${ZURO_TEST_DIR:-$root/build/tests}
jobs=$(nproc)
python=${PYTHON:-python3}

step() { printf '\n==== %s\n' "$*"; }

step "native suite (release)"
cmake -S "$root" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZURO_TESTS=ON >/dev/null
cmake --build "$out/native" -j "$jobs"
ctest --test-dir "$out/native" -j "$jobs" --output-on-failure --timeout 600

step "native suite (address and undefined-behaviour sanitizers)"
cmake -S "$root" -B "$out/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZURO_TESTS=ON \
  -DZURO_SANITIZE=address,undefined >/dev/null
cmake --build "$out/sanitize" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$out/sanitize" -j "$jobs" --output-on-failure --timeout 900

step "fuzz targets (a short run on the saved corpus)"
ZURO_FUZZ_OUT="$out/fuzz" bash "$root/fuzz/run.sh" "${ZURO_FUZZ_SECONDS:-20}"

step "installed library from a C99 program"
rm -rf "$out/prefix"
cmake --install "$out/native" --prefix "$out/prefix" >/dev/null
cmake -S "$root/tests/consumer" -B "$out/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$out/prefix" >/dev/null
cmake --build "$out/consumer"
"$out/consumer/consumer"
pc_dir=$(dirname "$(find "$out/prefix" -name bit_array.pc | head -n 1)")
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Wall -Werror "$root/tests/consumer/consumer.c" -o "$out/consumer/consumer_pc" \
  $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs --static bit_array)
"$out/consumer/consumer_pc"

step "python suite"
"$python" -m pip install --quiet "$root[test]"
cd "$out"
"$python" -m pytest "$root/tests/python" -q -p no:cacheprovider

step "python suite under sanitizers and valgrind"
PYTHON="$python" ZURO_CHECKS_DIR="$out/python-checks" bash "$root/tests/python_checks.sh"

step "BitArray fuzz target (atheris, ASan+UBSan, a short run on the saved corpus)"
PYTHON="$python" ZURO_FUZZ_OUT="$out/fuzz" bash "$root/fuzz/run_bits.sh" "${ZURO_FUZZ_SECONDS:-20}"
