#!/usr/bin/env bash
# The build folders of tools/run.sh and tools/test.sh after the checkout has moved (tools/build-folder.sh,
# which both source): a folder made for the checkout at its old place is told from its own and from folders
# of others, and configured afresh where the checkout lies now, its own settings kept; a folder
# that is not the commands' own is left as it is. Small checkouts in a temporary folder stand in for this
# one: a CMake cache written by hand, and a project of a few lines that CMake configures in a moment.
# Usage: build_folder.sh <checkout's root>
set -u
tools="$(cd "${1:?usage: build_folder.sh <checkout root>}" && pwd)/tools"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
pass() { echo "ok: $*"; passes=$((passes + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# shellcheck source=../../tools/build-folder.sh
source "$tools/build-folder.sh"

# checkout <path> [project]: a checkout of a project (vellomire by default) at the path. Like the engine's, it
# builds a program in C (so CMake keeps the linker flags of every kind of target in its cache) and no library.
checkout() {
  mkdir -p "$1"
  echo "int main(void) { return 0; }" >"$1/game.c"
  cat >"$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(${2:-vellomire} C)
add_executable(game game.c)
option(VELLOMIRE_BENCH "A setting of the folder's own" OFF)
if(VELLOMIRE_BENCH)
  add_executable(bench game.c)
endif()
set(VELLOMIRE_RELEASE_PROGRAM "" CACHE FILEPATH "A path in the checkout")
if(VELLOMIRE_RELEASE_PROGRAM)
  add_custom_target(release COMMAND "\${VELLOMIRE_RELEASE_PROGRAM}")
endif()
# Written at each configure, as the engine's config.xml is: the path of the checkout's sample.
file(WRITE \${CMAKE_BINARY_DIR}/bin/config.xml "\${CMAKE_SOURCE_DIR}/samples/\n")
CMAKE
}
# cache <folder> <folder made for> <source made for> [project]: a CMake cache written by hand.
cache() {
  mkdir -p "$1"
  printf '%s\n' "CMAKE_CACHEFILE_DIR:INTERNAL=$2" "CMAKE_HOME_DIRECTORY:INTERNAL=$3" \
    "CMAKE_PROJECT_NAME:STATIC=${4:-vellomire}" >"$1/CMakeCache.txt"
}

# ---- telling the folders apart, from caches written by hand --------------------------------------------

places() {
  local root="$work/places"
  checkout "$root/now/vm"
  checkout "$root/copied/vm"
  mkdir -p "$root/real/build"
  ln -s "$root/copied/vm/build" "$root/now/vm/build-linked"
  cache "$root/now/vm/build-here" "$root/now/vm/build-here" "$root/now/vm"
  cache "$root/now/vm/build-moved" "$root/gone/vm/build-moved" "$root/gone/vm"
  cache "$root/now/vm/build-copied" "$root/copied/vm/build-copied" "$root/copied/vm"
  cache "$root/copied/vm/build-copied" "$root/copied/vm/build-copied" "$root/copied/vm"
  cache "$root/now/vm/build-other" "$root/gone/other/build-other" "$root/gone/other" other
  cache "$root/now/vm/build-elsewhere" "$root/elsewhere/build" "$root/gone/vm"
  cache "$root/now/vm/build-renamed" "$root/gone/vm/build" "$root/gone/vm"
  cache "$root/real/build" "$root/real/build" "$root/now/vm"
  ln -s "$root/real/build" "$root/now/vm/build-through-link"
  cache "$root/copied/vm/build" "$root/copied/vm/build" "$root/copied/vm"
  mkdir -p "$root/now/vm/build-empty"
  # folder | place | what it is
  local cases=(
    "build-none|new|no folder yet"
    "build-empty|new|a folder without a cache"
    "build-here|here|made for this folder of this checkout"
    "build-through-link|here|this checkout's folder elsewhere, reached through a link"
    "build-moved|moved $root/gone/vm|moved with the checkout, the old place gone"
    "build-copied|moved $root/copied/vm|copied with the checkout, the old place still there"
    "build-other|foreign|a cache of another project"
    "build-elsewhere|foreign|the old checkout's build folder kept outside it"
    "build-renamed|foreign|another of the old checkout's folders, under this folder's name"
    "build-linked|foreign|a link to the old checkout's own folder, which is still there"
  )
  local entry folder expected what place
  cd "$root/now/vm" || return
  for entry in "${cases[@]}"; do
    IFS='|' read -r folder expected what <<<"$entry"
    place=$(build_folder_place "$folder")
    [ "$place" = "$expected" ] && pass "$what: $place" || fail "$what: \"$place\", not \"$expected\""
  done
  cd "$work" || return
}

# ---- configuring, with CMake, a checkout that moved with its build folder -------------------------------

# listing <folder>: every file under the folder with its size and time, to tell that nothing changed.
listing() { find "$1" -printf '%p %s %T@\n' | sort; }

# The commands run on the oldest CMake the project takes (CMakeLists.txt: 3.20), which has no --fresh (3.24):
# a cmake that refuses it, as the old one does, stands first in the path.
older_cmake() {
  mkdir -p "$work/older"
  cat >"$work/older/cmake" <<SH
#!/usr/bin/env bash
for argument; do [ "\$argument" != --fresh ] || { echo "CMake Error: Unknown argument --fresh" >&2; exit 1; }; done
exec $(type -P cmake) "\$@"
SH
  chmod +x "$work/older/cmake"
  PATH="$work/older:$PATH"
}

moved() {
  local old="$work/moved/old/vm" new="$work/moved/new place/vm" output
  older_cmake
  checkout "$old"
  # VELLOMIRE_DROPPED stands for an option the project no longer has.
  (cd "$old" && configure_build build -G Ninja -DVELLOMIRE_BENCH=ON -DVELLOMIRE_DROPPED=ON \
    -DVELLOMIRE_RELEASE_PROGRAM="$old/build/bin/game" \
    >"$work/first.log" 2>&1) || { fail "the first configure failed: $(cat "$work/first.log")"; return; }
  echo "built" >"$old/build/bin/game"
  # Where the objects lie: made anew with the cache, so that everything is compiled again.
  echo "object" >"$old/build/CMakeFiles/game.dir/game.c.o"
  mkdir -p "$(dirname "$new")"
  mv "$old" "$new"
  cd "$new" || return
  # What the commands did before: a cmake call on the moved folder.
  cmake -S . -B build -G Ninja >"$work/plain.log" 2>&1 && fail "plain cmake took the moved folder" ||
    pass "plain cmake refuses the moved folder: $(grep -m 1 -o 'is different than the directory' "$work/plain.log")"

  output=$(configure_build build -G Ninja 2>&1) && pass "the moved folder is configured" ||
    { fail "the moved folder is not configured: $output"; cd "$work"; return; }
  # CMake warns of a setting given that the project does not use, which reads as a fault of the checkout.
  ! grep -q "not used by the project" <<<"$output" && pass "every setting passed on is one the project uses" ||
    fail "settings passed on that the project does not use: $(grep -A 4 "not used by the project" <<<"$output")"
  grep -qF "build/ was configured for the checkout at $work/moved/old/vm" <<<"$output" &&
    pass "the command says the folder is configured afresh, naming the old place" || fail "no word of it: $output"
  [ "$(cat build/bin/config.xml)" = "$new/samples/" ] && pass "the written file names the new place" ||
    fail "the written file names $(cat build/bin/config.xml)"
  [ ! -e build/CMakeFiles/game.dir/game.c.o ] && pass "CMake's files and the objects among them are made anew" ||
    fail "an object of the old place is kept"
  [ "$(cat build/bin/game)" = built ] && pass "the built program stays until it is built again" ||
    fail "the built file has gone"
  [ "$(cache_entry build/CMakeCache.txt VELLOMIRE_BENCH)" = ON ] && pass "the folder's own option is kept" ||
    fail "VELLOMIRE_BENCH is $(cache_entry build/CMakeCache.txt VELLOMIRE_BENCH)"
  [ "$(cache_entry build/CMakeCache.txt VELLOMIRE_RELEASE_PROGRAM)" = "$new/build/bin/game" ] &&
    pass "a setting naming the old place names the new one" ||
    fail "VELLOMIRE_RELEASE_PROGRAM is $(cache_entry build/CMakeCache.txt VELLOMIRE_RELEASE_PROGRAM)"
  [ -z "$(cache_entry build/CMakeCache.txt VELLOMIRE_DROPPED)" ] && pass "an option the project does not name is dropped" ||
    fail "VELLOMIRE_DROPPED is kept"
  [ "$(build_folder_place build)" = here ] && pass "the folder is now this checkout's" ||
    fail "the folder is $(build_folder_place build)"

  # The arguments the command gives win over the settings kept; a second run configures as usual.
  mv "$new" "$old"
  cd "$old" || return
  configure_build build -G Ninja -DVELLOMIRE_BENCH=OFF >/dev/null 2>&1 &&
    [ "$(cache_entry build/CMakeCache.txt VELLOMIRE_BENCH)" = OFF ] &&
    pass "an option the command gives wins over the one kept" || fail "the kept option won"
  configure_build build -G Ninja >"$work/again.log" 2>&1 && ! grep -q afresh "$work/again.log" &&
    pass "a folder at its place is configured as before" || fail "again: $(cat "$work/again.log")"

  # Another project's folder in the way: refused, named, and left as it was.
  rm -rf build
  cache build "$work/other/build" "$work/other" other
  echo "theirs" >build/theirs
  local before
  before=$(listing build)
  output=$(configure_build build -G Ninja 2>&1) && fail "another project's folder was configured" ||
    pass "another project's folder is refused"
  grep -qF "build/ holds a CMake cache made for $work/other/build" <<<"$output" && grep -q "Move it aside" <<<"$output" &&
    pass "the refusal names the folder and what to do" || fail "the refusal: $output"
  [ "$(listing build)" = "$before" ] && pass "the other folder is untouched" || fail "the other folder changed"
  cd "$work" || return
}

places
moved
echo "$passes passed, $failures failed"
[ "$failures" = 0 ] && [ "$passes" -gt 0 ]
