#!/usr/bin/env bash
# Closures on the release build: a million closures of one small function load at a few times what Lua pays
# to make them, and groups of closures that share cells in many shapes, all of one function of 4 MB of code,
# load its code once: in seconds, the game's memory growing by a few times the save's size. Processor time of
# the game (its own and its check's) and its memory (/proc), one RESULT line each.
source "$(dirname "$0")/../lib.sh"

# A million closures of one function, each with a cell of its own, as the game makes them: the game's load of
# them costs a few times what the game pays to make them (5 to 6 times, measured; at most 8), both in its main
# thread's processor time, the least of three each: the file read and checked, the blob scanned, every value
# read. A load that made each closure on its own (a key, a lookup, a table and a call for each) cost about
# twelve times it. The load is measured as a whole too, the game's and its check's (RESULT lines).
million() {
  start_measured_game
  write_thread_probe
  rm -f "$thread_costs"
  run_lua "game.setOnLoadState(\"dofile('$cost_lua').stop('loaded') dofile('$thread_lua').stop()\")"
  local make="kept = {} for i = 1, 1000000 do kept[i] = function() return i end end" made='' loaded='' time
  save_and_load "a million closures of one function" million "$make" "#kept .. ' ' .. kept[1000000]()" \
    "1000000 1000000" bulk || return
  for time in 1 2 3; do
    # Made three times, the closures dropped in between, to time a span many times longer than a tick.
    ask "(function() local probe, spent = dofile('$thread_lua'), 0 for round = 1, 3 do
      kept = nil collectgarbage() local start = probe.seconds() $make spent = spent + probe.seconds() - start end
      kept = nil collectgarbage() return spent / 3 end)()"
    made=$(lesser "$reply" "$made")
    run_lua "kept = nil collectgarbage() dofile('$thread_lua').start() game.loadState('million')"
    poll_running "$game" bulk has_thread_costs "$time" ||
      abort "the load of the million closures did not end: $(errors_of "$game_name")"
    loaded=$(lesser "$(tail -n 1 "$thread_costs")" "$loaded")
    echo "RESULT a million closures of one function: made in $reply s, loaded in $(tail -n 1 "$thread_costs") s (the game's main thread)"
  done
  ask "#kept .. ' ' .. kept[1000000]()"
  [ "$reply" = "1000000 1000000" ] || abort "the million closures load as \"$reply\""
  costs_at_most "the game's load of a million closures of one function" "$loaded" 4.5 "$made" "Lua making them"
}

# Lua that makes "make": make(k) gives a group of closures sharing a cell, one of a function of 4 MB of code
# (170,000 statements) and k of a small one, each of those with a cell of its own too: a shape for each k.
groups_lua() {
  echo "make = assert(loadstring('return function(k) local n = 0 local g = {function() ' ..
    string.rep('n = n + 1 ', 170000) .. ' return n end} ' ..
    'for j = 1, k do g[j + 1] = function() n = n + j return n end end return g end'))()"
}

# load_groups <save> <expression> <expected>: loads the save, with the game's peak memory reset before; the
# cost as measure_load gives, and $grown, the game's peak memory during the load beyond its memory before (kB).
load_groups() {
  local before
  before=$(status_field VmRSS)
  # Writing 5 sets the peak (VmHWM) to the memory the process holds now.
  echo 5 >"/proc/$game/clear_refs" || abort "the game's peak memory cannot be reset"
  measure_load "$1" bulk
  [ "$cost_outcome" = loaded ] || abort "$1 is refused: $(refusal_of "$1")"
  grown=$(($(status_field VmHWM) - before))
  ask "$2"
  [ "$reply" = "$3" ] || abort "$1 loads as \"$reply\", not \"$3\""
}

# 200 groups of one function of 4 MB of code, of 2 to 201 closures each (a save of 11 MB), against the one
# group of 201 alone (6 MB), each saved by the game and loaded twice, in turn: the 200 cost at most three
# times what the one does (less than twice, measured), and the game's memory grows by a few times the save's
# size. A loader that loaded the code again for each shape of group took 8 s and kept 767 MB.
groups() {
  start_measured_game
  step "saving the groups"
  run_lua "$(groups_lua) kept = {} for k = 1, 200 do kept[k] = make(k) end collectgarbage()"
  measure_save groups bulk
  saved_game groups || abort "no save of the groups: $(errors_of "$game_name")"
  run_lua "kept = {make(200)} make = nil collectgarbage()"
  measure_save one bulk
  saved_game one || abort "no save of the one group: $(errors_of "$game_name")"
  run_lua "kept = nil collectgarbage()"
  local one='' many='' peak='' size time
  size=$(save_size groups)
  for time in 1 2; do
    load_groups one "#kept .. ' ' .. kept[1][2]() .. ' ' .. kept[1][1]()" "1 1 170001"
    echo "RESULT one group of a 4 MB function size=$(save_size one) load cpu=$cost_cpu (check $cost_check) wall=$cost_wall memory grown=${grown} kB"
    one=$(lesser "$cost_cpu" "$one")
    load_groups groups "#kept .. ' ' .. kept[200][201]() .. ' ' .. kept[200][1]() .. ' ' .. kept[1][1]()" \
      "200 200 170200 170000"
    echo "RESULT 200 groups of a 4 MB function size=$size load cpu=$cost_cpu (check $cost_check) wall=$cost_wall memory grown=${grown} kB"
    # The time the least of the two, the memory the most.
    many=$(lesser "$cost_cpu" "$many") peak=$((grown > ${peak:-0} ? grown : ${peak:-0}))
  done
  costs_at_most "loading 200 groups of one function in shapes of their own" "$many" 3 "$one" "loading one of them"
  # The blob read, the check's answer, the code once in Lua and once in the linker's chunk: a few times the
  # save, with what the game's allocator and Lua's strings add.
  [ "$peak" -le $((8 * size / 1024 + 65536)) ] &&
    pass "the game's memory grows by $peak kB while it loads a save of $size bytes" ||
    fail "the game's memory grows by $peak kB while it loads a save of $size bytes, more than 8 times it and 64 MB"
}

scenario "a million closures of one function" million
scenario "200 groups of closures of one function of 4 MB of code" groups
finish
