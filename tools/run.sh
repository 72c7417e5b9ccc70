#!/usr/bin/env bash
# Installs what is missing, builds the engine and starts it on the bundled sample game.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
# A build folder made for this checkout at another place (moved or copied with it) is configured afresh.
source tools/build-folder.sh
configure_build build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOMIRE_TESTS=OFF
cmake --build build
exec ./build/bin/vellomire "$@"
