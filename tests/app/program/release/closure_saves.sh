#!/usr/bin/env bash
# Closures of one function saved on the release build: a save dumps each distinct code once, however many
# closures of it the state holds, so that a save after loading a save of many closures of one long function
# costs about a plain walk of as many closures of a short one; and a million closures of one small function, in
# an array or as table keys, save at a few times what plain Lua takes to make them (measured in the same run).
# Processor time of the game, one RESULT line each.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/plain_walk.bash"

# Lua that makes a local function "make" whose closures are of one function of about 1 MB of code (26,000
# lines of arithmetic).
# shellcheck disable=SC2028 # the \n is Lua's
long_function_lua() {
  echo "local text = {'local function make(i) return function() local s = 0'}
    for k = 1, 26000 do text[#text + 1] = 's = s % 1000 + ' .. k end
    text[#text + 1] = 'return s + i end end return make'
    local make = assert(loadstring(table.concat(text, '\n')))()"
}

# 50,000 closures of the long function, saved by the game and loaded (a save of a few MB, its code once): each
# later save dumps that code once, and costs about what a plain walk of 50,000 closures of a short function and
# one closure of the long one costs (the walk dumps each function it meets); a save that dumps the code of each
# closure costs over a thousand times as much.
after_long_closures() {
  start_measured_game
  save_and_load "50,000 closures of one function of 1 MB of code" long \
    "$(long_function_lua) kept = {} for i = 1, 50000 do kept[i] = make(i) end" \
    "#kept .. ' ' .. kept[50000]() - kept[1]()" "50000 49999"
  echo "$(long_function_lua) kept = {long = make(0)} for i = 1, 50000 do kept[i] = function() return i end end" \
    >"$work/walk.lua"
  local walked try least=
  step "walking 50,000 closures of a short function"
  read -r save_cpu walked < <("$plain_walk" "$work/walk.lua" kept "$work/walk.out" 3 2>&1)
  [[ "$save_cpu" =~ ^[0-9.]+$ ]] || abort "the plain walk fails: $save_cpu $walked"
  rm -f "$work/walk.out"
  echo "RESULT a plain walk of 50,000 short closures and a long one bytes=$walked cpu=$save_cpu"
  # Saved in turn while over, up to three times: what else a busy machine does slows one save more than another.
  for try in 1 2 3; do
    find "$work/data" -name after.sav -delete
    measure_save after
    saved_game after || abort "no save after the load: $(errors_of "$game_name")"
    echo "RESULT a save after the load size=$(save_size after) save cpu=$cost_cpu wall=$cost_wall"
    least=$(lesser "$cost_cpu" "$least")
    at_most "$least" 2 "$save_cpu" && break
  done
  costs_at_most "a save after loading 50,000 closures of one long function" "$least" 2 "$save_cpu" \
    "a plain walk of as many short ones"
}

# A million closures of one small function, in an array and as the keys of a table: each saved within a few
# times what plain Lua 5.1 takes to make them in a process of its own (lua5.1, measured in turn with the saves,
# the least of each): 2.9 to 4.4 times in an array, 5.5 allowed, and 1.25 to 1.5 times as keys, which plain Lua
# inserts at more cost, 2.2 allowed, so that a saver twice as slow fails, where dumping, hashing and comparing
# the code of each closure made a save cost ten times as much on a machine at rest.
million_closures() {
  start_measured_game
  command -v lua5.1 >/dev/null || abort "no lua5.1 to measure plain Lua with (tools/install-deps.sh installs it)"
  local entry name store bound made least try cpu
  for entry in "in an array|kept[i] = function() return i end|5.5" \
    "as table keys|kept[function() return i end] = i|2.2"; do
    IFS='|' read -r name store bound <<<"$entry"
    step "saving a million closures $name"
    run_lua "kept = nil collectgarbage() kept = {} for i = 1, 1000000 do $store end"
    made='' least=''
    # In turn, up to three times while over: what else a busy machine does slows one run more than another.
    for try in 1 2 3; do
      cpu=$(lua5.1 -e "local t0 = os.clock() kept = {} for i = 1, 1000000 do $store end io.write(os.clock() - t0)")
      echo "RESULT a million closures $name made by plain Lua cpu=$cpu"
      made=$(lesser "$cpu" "$made")
      find "$work/data" -name million.sav -delete
      measure_save million bulk
      saved_game million || abort "a million closures $name: no save: $(errors_of "$game_name")"
      echo "RESULT a million closures $name size=$(save_size million) save cpu=$cost_cpu wall=$cost_wall"
      least=$(lesser "$cost_cpu" "$least")
      [ "$try" -ge 2 ] && at_most "$least" "$bound" "$made" && break
    done
    costs_at_most "saving a million closures $name" "$least" "$bound" "$made" "making them in plain Lua"
    run_lua "kept = nil collectgarbage()"
  done
}

scenario "a save after loading many closures of one long function" after_long_closures
scenario "a million closures of one small function" million_closures
finish
