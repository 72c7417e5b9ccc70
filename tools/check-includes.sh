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
  [scripting]="core platform/os"             # no table, no manager; a saved state is checked in a process
  [render]="core audio particles platform"   # sound data holds audio's decoded-sound source
  [scene]="core render platform/window/ScreenRect.h"
  [sound]="core render scene audio"          # sounds hold sound data; the sound object is a scene object
  [ui]="core render scene audio platform/window/CursorDevice.h platform/image/CursorDecoder.h" # pointer images
  [app]="core render scene ui audio sound particles scripting platform/os platform/window"
  [app/Main.cpp]="core render app scripting scriptlib platform/window platform/os" # the program, or its check process; what a process sets up first
  [scriptlib]="core render scene ui audio sound particles scripting app"
)

# Every include of an engine path, checked in one pass: the table goes to awk as "key<TAB>folders" lines.
# For each include the key that holds is the file's path or the nearest folder above it in the table; the
# target is what the line's last #include "..." names.
table=$(for key in "${!allowed[@]}"; do printf '%s\t%s\n' "$key" "${allowed[$key]}"; done)
refusals=$({ grep -rEn '#include[[:space:]]*"[a-z]+/' --include='*.h' --include='*.cpp' \
               platform core particles audio scripting render scene sound ui app scriptlib 2>/dev/null || true; } |
           awk -v table="$table" '
  BEGIN {
    count = split(table, rows, "\n")
    for (i = 1; i <= count; i++) {
      tab = index(rows[i], "\t")
      if (tab) allowed[substr(rows[i], 1, tab - 1)] = substr(rows[i], tab + 1)
    }
  }
  {
    colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
    line = substr(rest, 1, index(rest, ":") - 1)
    target = rest
    if (match(rest, /.*#include[[:space:]]*"[^"]+"/)) {
      target = substr(rest, 1, RLENGTH - 1)
      sub(/.*"/, "", target)
    }
    key = file
    while (!(key in allowed)) {
      slash = match(key, /\/[^\/]*$/)
      if (!slash) { key = ""; break }
      key = substr(key, 1, slash - 1)
    }
    if (key == "") next
    top = file; sub(/\/.*/, "", top)
    head = target; sub(/\/.*/, "", head)
    if (head == top) next
    ok = 0
    n = split(allowed[key], prefixes, " ")
    for (i = 1; i <= n; i++)
      if (target == prefixes[i] || index(target, prefixes[i] "/") == 1) ok = 1
    if (!ok) {
      only = allowed[key] == "" ? "no engine folder" : allowed[key]
      printf "%s:%s: includes \"%s\": %s/ may include only: %s\n", file, line, target, key, only
    }
  }')
if [ -n "$refusals" ]; then
  echo "$refusals"
  status=1
fi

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
