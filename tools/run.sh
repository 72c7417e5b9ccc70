#!/usr/bin/env bash
# Installs what is missing, builds the engine and starts it on the bundled sample game.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOMIRE_TESTS=OFF
cmake --build build
exec ./build/bin/vellomire "$@"
