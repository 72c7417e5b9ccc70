#!/usr/bin/env bash
# Large script states on the release build: a state of 250 MB that the game saves loads back whole, with load
# functions or without, at the cost of its size (measured in processor time, the game's and its check's); a
# load that the game has not the memory for says so; and a state larger than a saved game can hold is refused
# when it is saved, saying so.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/plain_walk.bash"

# 250 MB, far beyond what the load's code may allocate: the saved values are the save's size, not its code's
# doing. Its load costs what its size does: 6.25 times the bytes of 40 MB, where a cost that grew faster than
# the size would show.
large_state() {
  start_measured_game
  least_costs_at_most "loading 250 MB" 9 "loading 40 MB" load_cpu "strings_of 40 plain" "strings_of 250 plain"
  strings_of 250 code
}

# tight_memory: a save of 40 MB whose load functions ran, loaded by the game started with an address space
# (ulimit -v) of its own size and a margin that grows by 16 MB at a time: until the margin is enough, each load
# is refused, and for lack of memory, named as such whatever part of it found too little (reading the file,
# mapping what the check made, loading it); then the save loads whole.
tight_memory() {
  start_measured_game
  local size
  size=$(awk '/^VmSize:/ { print $2 }' "/proc/$game/status")
  step "saving 40 MB with load functions"
  run_lua "$(strings_lua 40000 code)"
  measure_save tight
  saved_game tight || abort "no save: $(errors_of code)"
  close_window "$window"
  wait_exit "$game"
  local margin name lacks=0 unread=0 loaded=
  for ((margin = 16; margin <= 512; margin += 16)); do
    name="tight$margin"
    step "loading with $margin MB more than the game's own size"
    start_game "$name" sh -c "ulimit -v $((size + margin * 1024)) && exec \"\$0\""
    wait_window "$game" "$name"
    run_lua "game.setOnLoadState(\"dofile('$cost_lua').stop('loaded')\")"
    measure_load tight
    if [ "$cost_outcome" = loaded ]; then
      ask "#kept.values .. ' ' .. kept.made[20].n"
      [ "$reply" = "40000 20" ] && loaded=$margin || fail "with $margin MB more, the save loads as \"$reply\""
    elif grep -qF 'Error loading state from "tight.sav": its script state does not load again (not enough memory); nothing was changed' "$work/$name.err" ||
      grep -qF 'Error loading state from "tight.sav": its script state'"'"'s check runs out of memory; nothing was changed' "$work/$name.err"; then
      lacks=$((lacks + 1))
    elif grep -qF 'Error loading state from file "tight.sav": the file cannot be read (not enough memory)' "$work/$name.err"; then
      unread=$((unread + 1))
    else
      fail "with $margin MB more, the load is refused for another reason: $(tail -n 1 "$work/$name.err")"
    fi
    close_window "$window"
    wait_exit "$game"
    [ -z "$loaded" ] || break
  done
  echo "RESULT tight address space: $unread loads found the file unread, $lacks lacked memory past it, loaded with $loaded MB more"
  [ "$unread" -gt 0 ] && pass "$unread loads cannot read the file for lack of memory, and say so" ||
    fail "no load lacked the memory to read the file: the first margin was not tight"
  [ "$lacks" -gt 0 ] && pass "$lacks loads are refused for lack of memory, and say so" ||
    fail "no load lacked memory once the file was read: the address space was never tight there"
  [ -n "$loaded" ] && pass "the save loads whole with $loaded MB more" || fail "the save never loads"
}

# too_large: a state whose blob would pass the 4 GiB a saved game's lengths can tell is refused when it is
# saved, saying so, and no file is written; the game saves again once it is smaller. Functions whose code holds
# one string of 1 MB take a few hundred bytes each in Lua, which keeps the string once, but each distinct code is
# written with its constants: their code differs only in the line they were defined at, and a save writes each
# whole. It gives up at 4 GiB, which the game holds in memory for the few seconds that take.
too_large() {
  local available
  available=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
  if [ "$available" -lt 6 ]; then
    echo "   skipped: the save's 4 GiB and the game need more than the $available GiB of memory available"
    return 0
  fi
  start_measured_game
  step "making functions whose code passes 4 GiB"
  run_lua "local code = string.dump(assert(loadstring('return \'' .. string.rep('x', 2^20) .. '\'', '=big')))
    local at = 12 + 8 + #'=big' + 2
    kept = {}
    for i = 1, math.ceil(2^32 / #code) + 100 do
      local line = string.char(i % 256, math.floor(i / 256) % 256, math.floor(i / 65536), 0)
      kept[i] = assert(loadstring(code:sub(1, at - 1) .. line .. code:sub(at + 4), '=big'))
    end"
  step "saving them"
  run_to_panic "Error saving state" "game.saveState('huge')" || abort "the save did not end: $(errors_of code)"
  grep -qF "Script state not saved: more than a saved game can hold (4 GiB)" "$work/code.err" &&
    pass "the save is refused, saying why" || fail "refused for another reason: $(grep Panic "$work/code.err" | tail -n 3)"
  ! saved_game huge && pass "no file is written" || fail "a refused save left a file"
  run_lua "kept = {kept[1]} collectgarbage() game.saveState('smaller')"
  poll_running "$game" script saved_game smaller && pass "a smaller state is saved" ||
    fail "no later save: $(errors_of code)"
}

scenario "a state of 250 MB" large_state
scenario "a state larger than a saved game can hold" too_large
scenario "a load without the memory it needs" tight_memory
finish
