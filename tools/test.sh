#!/usr/bin/env bash
# Installs what is missing, builds the engine as tools/run.sh does and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
# Build folders made for this checkout at another place (moved or copied with it) are configured afresh.
source tools/build-folder.sh
# The release build: the whole-program scenarios of tests/app/program/release/ run its executable.
configure_build build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOMIRE_TESTS=OFF
cmake --build build
configure_build build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLOMIRE_SANITIZE=ON -DVELLOMIRE_TESTS=ON \
  -DVELLOMIRE_RELEASE_PROGRAM="$PWD/build/bin/vellomire"
./tools/check-includes.sh build-test
cmake --build build-test
# The GL driver is loaded at run time and keeps dynamic thread-local blocks that the leak checker cannot
# always walk (its tracer faults on them at exit); it skips them without this interception.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export VELLOMIRE_PANIC=stderr
# A test that hangs fails at its time instead of holding the run: ten minutes where it sets none of its own.
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --timeout 600 "$@"
