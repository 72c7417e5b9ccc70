#!/usr/bin/env bash
# Keeps the engine's layers real:
# 1. platform headers (SDL, OpenGL, OpenAL, libpng, libjpeg, POSIX) stay inside platform/;
# 2. each engine folder includes only the folders the table below allows;
# 3. with a configured build folder as argument, the engine's libraries link without a cycle.
# Usage: check-includes.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

pattern='#include[[:space:]]*<(SDL|GL/|epoxy/|AL/|png\.h|jpeglib\.h|unistd\.h|fcntl\.h|dirent\.h|spawn\.h|pthread\.h|sys/|dlfcn\.h|execinfo\.h|signal\.h)'
hits=$(grep -rEn "$pattern" --include='*.h' --include='*.cpp' \
        core render scene app scripting ui audio sound scriptlib particles 2>/dev/null || true)
if [ -n "$hits" ]; then
  echo "Platform headers outside platform/:"
  echo "$hits"
  status=1
fi

# For each folder (or file), the engine paths its includes may name besides its own folder. The longest
# matching key holds, so a file can be named as an exception.
declare -A allowed=(
  [platform]=""                              # the layers under everything: no engine folder
  [core]="platform/os"                       # its own operating-system layer only
  [particles]="core"
  [audio]="core platform/audio"             # the OpenAL layer; vorbisfile directly
  [scripting]="core"                         # the script host knows no table and no manager
  [render]="core audio particles platform"   # sound data holds audio's decoded-sound source
  [scene]="core render platform/window/ScreenRect.h"
  [sound]="core render scene audio"          # sounds hold sound data; the sound object is a scene object
  [ui]="core render scene audio platform/window/CursorDevice.h platform/image/CursorDecoder.h" # pointer images
  [app]="core render scene ui audio sound particles scripting platform/os platform/window"
  [app/Main.cpp]="core render app scriptlib platform/window" # the program: hands the tables over
  [scriptlib]="core render scene ui audio sound particles scripting app"
)

# The table key that holds for a source path.
rule_for() {
  local path=$1 key=$1
  while [ -n "$key" ]; do
    [ -n "${allowed[$key]+set}" ] && { echo "$key"; return; }
    [ "$key" = "${key%/*}" ] && break
    key=${key%/*}
  done
}

while IFS= read -r hit; do
  file=${hit%%:*}; rest=${hit#*:}; line=${rest%%:*}
  target=$(sed -E 's/.*#include[[:space:]]*"([^"]+)".*/\1/' <<<"$rest")
  key=$(rule_for "$file")
  [ -n "$key" ] || continue
  top=${file%%/*}
  [ "${target%%/*}" = "$top" ] && continue
  ok=0
  for prefix in ${allowed[$key]}; do
    case $target in "$prefix" | "$prefix"/*) ok=1 ;; esac
  done
  if [ $ok = 0 ]; then
    echo "$file:$line: includes \"$target\": $key/ may include only: ${allowed[$key]:-no engine folder}"
    status=1
  fi
done < <(grep -rEn '#include[[:space:]]*"[a-z]+/' --include='*.h' --include='*.cpp' \
           platform core particles audio scripting render scene sound ui app scriptlib 2>/dev/null || true)

# No cycle among the engine's libraries: CMake's dependency graph, sorted topologically.
if [ $# -ge 1 ]; then
  dot="$1/layers.dot"
  (cd "$1" && cmake --graphviz=layers.dot . >/dev/null)
  cycle=$(python3 - "$dot" <<'PY'
import re, sys
names, edges = {}, []
for line in open(sys.argv[1]):
    m = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', line)
    if m:
        names[m.group(1)] = m.group(2)
    m = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
    if m:
        edges.append(m.groups())
graph = {}
for a, b in edges:
    a, b = names.get(a, a), names.get(b, b)
    if a.startswith("vm_") and b.startswith("vm_"):
        graph.setdefault(a, set()).add(b)
state, path = {}, []
def visit(node):
    state[node] = 1
    path.append(node)
    for nxt in sorted(graph.get(node, ())):
        if state.get(nxt) == 1:
            print(" -> ".join(path[path.index(nxt):] + [nxt]))
            sys.exit(0)
        if nxt not in state:
            visit(nxt)
    path.pop()
    state[node] = 2
for node in sorted(graph):
    if node not in state:
        visit(node)
PY
)
  rm -f "$1"/layers.dot*
  if [ -n "$cycle" ]; then
    echo "The engine's libraries link in a cycle: $cycle"
    status=1
  fi
fi
exit $status
