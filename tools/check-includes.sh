#!/usr/bin/env bash
# Platform headers (SDL, OpenGL, OpenAL, libpng, libjpeg, POSIX) stay inside platform/.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='#include[[:space:]]*<(SDL|GL/|epoxy/|AL/|png\.h|jpeglib\.h|unistd\.h|fcntl\.h|dirent\.h|spawn\.h|pthread\.h|sys/|dlfcn\.h|execinfo\.h|signal\.h)'
hits=$(grep -rEn "$pattern" --include='*.h' --include='*.cpp' \
        core render scene app scripting ui audio scriptlib particles 2>/dev/null || true)
if [ -n "$hits" ]; then
  echo "Platform headers outside platform/:"
  echo "$hits"
  exit 1
fi
