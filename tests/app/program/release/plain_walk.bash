# Sourced by the release scenarios that hold saving to a plain walk of the same values: the program
# VELLOMIRE_PLAIN_WALK names (plain_walk, built beside the tests, optimised as the release executable is) runs
# the Lua that makes the values in a Lua state of its own, walks them as any writer of the format must, appends
# what it meets to a growing buffer and writes that to a file; the game makes the same values from the same Lua
# and saves them; and the states of strings the large scenarios save and load. Not a scenario file itself (its
# name does not end in .sh).
# shellcheck disable=SC2154 # $work, $game_name and the costs are lib.sh's, sourced before
plain_walk=${VELLOMIRE_PLAIN_WALK:-}

# values_lua <kind> <count>: Lua that makes <count> values of a kind in kept.values: "arrays" ({i, 'n' .. i}),
# "objects" ({name = 'obj' .. i, x = i, y = i * 2, visible = true, tags = {'a', 'b'}}) or "strings" (of 999 bytes
# that Lua's hash tells apart: their text repeats every 9 bytes, and the hash samples every 32nd byte).
values_lua() {
  local make
  case $1 in
    arrays) make="{i, 'n' .. i}" ;;
    objects) make="{name = 'obj' .. i, x = i, y = i * 2, visible = true, tags = {'a', 'b'}}" ;;
    strings) make="string.format('%08d|', i):rep(111)" ;;
  esac
  echo "kept = {values = {}} for i = 1, $2 do kept.values[i] = $make end"
}

# walk_of <kind> <count>: the processor seconds of the fastest of three plain walks of those values, each with
# writing its bytes, in $save_cpu, with a RESULT line.
walk_of() {
  local walked
  [ -x "$plain_walk" ] || abort "VELLOMIRE_PLAIN_WALK names no plain walk program ('$plain_walk')"
  step "walking $2 $1"
  values_lua "$1" "$2" >"$work/walk.lua"
  read -r save_cpu walked < <("$plain_walk" "$work/walk.lua" kept "$work/walk.out" 3 2>&1)
  [[ "$save_cpu" =~ ^[0-9.]+$ ]] || abort "the plain walk of $2 $1 fails: $save_cpu $walked"
  rm -f "$work/walk.out"
  echo "RESULT a plain walk of $2 $1 bytes=$walked cpu=$save_cpu"
}

# saves_of <kind> <count> [times]: the game makes those values and saves them, twice by default; the least
# processor time of its saves in $save_cpu, with a RESULT line each.
saves_of() {
  local name="$1$2" time
  step "making $2 $1"
  run_lua "kept = nil collectgarbage() $(values_lua "$1" "$2") collectgarbage()"
  save_cpu=
  for ((time = 1; time <= ${3:-2}; time++)); do
    find "$work/data" -name "$name.sav" -delete
    measure_save "$name"
    saved_game "$name" || abort "$2 $1: no save: $(errors_of "$game_name")"
    echo "RESULT $2 $1 size=$(save_size "$name") save cpu=$cost_cpu wall=$cost_wall"
    save_cpu=$(lesser "$cost_cpu" "$save_cpu")
  done
  run_lua "kept = nil collectgarbage()"
}

# strings_lua <count> <code or plain>: Lua that makes <count> strings of 999 bytes in kept.values, which Lua's
# hash tells apart (values_lua), and 20 small tables in kept.made, with or without load functions (made_lua).
strings_lua() {
  echo "$(values_lua strings "$1") $(made_lua 20 "$2")"
}

# strings_of <MB> <plain or code> [times]: saves and loads that many MB of strings.
strings_of() {
  local count=$(($1 * 1000)) deadline=script
  [ "$1" -lt 100 ] || deadline=bulk
  save_and_load "$1 MB of strings ($2)" "s$1$2" "$(strings_lua "$count" "$2")" \
    "#kept.values .. ' ' .. kept.values[$count]:sub(1, 9) .. ' ' .. #kept.values[1] .. ' ' .. kept.made[20].n" \
    "$count $(printf '%08d|' "$count") 999 20" "$deadline" "${3:-1}"
}
