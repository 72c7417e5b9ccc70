# The build folders of tools/run.sh and tools/test.sh, configured for the place where the checkout lies
# now. Sourced by both, from the checkout's root: configure_build <folder> <cmake arguments...>.
#
# CMake keeps in a build folder's cache the absolute paths of the folder and of the source it was made for,
# and refuses a cache made for another place: a checkout moved (or copied) with its build folders would stop
# at the first cmake call. A build folder the commands made for this checkout at its old place is configured
# afresh here: CMake's cache (CMakeCache.txt and CMakeFiles/, which holds the objects) is made anew, so the
# next build compiles everything again, and the settings that were the folder's own are kept. Any other
# folder in the way is left as it is, and the command stops saying why.

# cache_entry <CMakeCache.txt> <name>: the entry's value, empty when there is none.
cache_entry() { sed -n "s/^$2:[A-Z]*=//p" "$1" | head -n 1; }

# The project's name, as the checkout's CMakeLists.txt gives it.
project_name() { sed -n 's/^project(\([A-Za-z0-9_]*\).*/\1/p' CMakeLists.txt | head -n 1; }

# build_folder_place <folder>: what the folder's CMake cache says of it, for the checkout in the current
# folder; one word and, for "moved", the old checkout's path after it:
#   new      no cache: CMake makes one
#   here     made for this folder and this checkout
#   moved    the same folder of this project's checkout at another place (the checkout was moved or copied)
#   foreign  a cache of another project, or of a folder the commands do not make (a build folder elsewhere
#            for the old checkout)
# A cache is this folder's when the file it names is this very one (a folder reached through a link is
# still its own), as CMake itself tells.
build_folder_place() {
  local folder=$1 cache="$1/CMakeCache.txt" made_in home
  [ -f "$cache" ] || { echo new; return; }
  made_in=$(cache_entry "$cache" CMAKE_CACHEFILE_DIR)
  home=$(cache_entry "$cache" CMAKE_HOME_DIRECTORY)
  if [ "$made_in/CMakeCache.txt" -ef "$cache" ]; then
    # At its place; the old checkout's own folder, reached through a link from this one, is not this one's.
    [ "$home/CMakeLists.txt" -ef CMakeLists.txt ] && echo here || echo foreign
  elif [ -n "$home" ] && [ "$made_in" = "$home/$folder" ] &&
       [ "$(cache_entry "$cache" CMAKE_PROJECT_NAME)" = "$(project_name)" ]; then
    echo "moved $home"
  else
    echo foreign
  fi
}

# The settings the checkout's CMake files name (VELLOMIRE_...), one a line.
project_settings() {
  find . -name CMakeLists.txt -not -path '*/CMakeFiles/*' -exec grep -ohw 'VELLOMIRE_[A-Z0-9_]*' {} + | sort -u
}

# kept_settings <CMakeCache.txt> <old checkout>: the folder's own settings that the project uses, as cmake
# arguments, one a line: the project's options that its CMake files still name, and the compilers chosen when
# the folder was first configured (their launchers, flags and build type, and the linker flags of programs),
# with the old checkout's path in a value turned into this one's. CMake warns of a setting given that the
# project does not use, which reads as a fault: an option since dropped, or the linker flags of shared
# libraries and modules (the project links programs and static libraries only) are not passed on.
kept_settings() {
  local line name type value setting
  local -A named=()
  while read -r setting; do named[$setting]=1; done < <(project_settings)
  while IFS= read -r line; do
    [[ $line =~ ^(VELLOMIRE_[A-Z0-9_]+|CMAKE_BUILD_TYPE|CMAKE_(C|CXX)_(COMPILER|COMPILER_LAUNCHER|FLAGS)|CMAKE_EXE_LINKER_FLAGS):(BOOL|STRING|FILEPATH|PATH|UNINITIALIZED)=(.*)$ ]] ||
      continue
    name=${BASH_REMATCH[1]} type=${BASH_REMATCH[4]} value=${BASH_REMATCH[5]}
    [[ $name != VELLOMIRE_* || -n ${named[$name]:-} ]] || continue
    [ "$value" = "$2" ] && value=$PWD
    echo "-D$name:$type=${value//"$2/"/"$PWD/"}"
  done <"$1"
}

# configure_build <folder> <cmake arguments...>: cmake -S . -B <folder> with the arguments, afresh when the
# folder was made for this checkout at another place (the arguments given win over the settings kept); fails
# without touching the folder when it holds a cache that is not the commands' own.
configure_build() {
  local folder=$1 place old
  shift
  place=$(build_folder_place "$folder")
  case $place in
    new | here)
      cmake -S . -B "$folder" "$@"
      ;;
    moved\ *)
      old=${place#moved }
      echo "$folder/ was configured for the checkout at $old; configuring it afresh for this one, at $PWD"
      local kept=()
      mapfile -t kept < <(kept_settings "$folder/CMakeCache.txt" "$old")
      # What cmake --fresh removes, which only CMake 3.24 and later have.
      rm -rf -- "$folder/CMakeCache.txt" "$folder/CMakeFiles"
      cmake -S . -B "$folder" "${kept[@]}" "$@"
      ;;
    *)
      echo "$folder/ holds a CMake cache made for $(cache_entry "$folder/CMakeCache.txt" CMAKE_CACHEFILE_DIR)," \
           "from the source $(cache_entry "$folder/CMakeCache.txt" CMAKE_HOME_DIRECTORY): not this checkout's" \
           "own $folder/ folder. Move it aside or remove it, then run this again." >&2
      return 1
      ;;
  esac
}
