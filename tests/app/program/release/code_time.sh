#!/usr/bin/env bash
# The time of a saved game's code on the release build: a load function that spins beside a string of 200 MB is
# refused at the code's own fixed time, the check costing that time beyond what loading the values does
# (processor time, the game's and its check's, against a load of the same values without the code, in the same
# run).
source "$(dirname "$0")/../lib.sh"

# Lua that keeps a string of 200 MB in kept.big, and a table whose load function spins in kept.spin when given
# "spin".
big_lua() {
  local spin=
  [ "$1" = spin ] &&
    spin="kept.spin = setmetatable({}, {__persist = function() return function() while true do end end end})"
  echo "kept = {big = string.rep('0123456789abcdef', 200 * 2^16)} $spin"
}

# The code's time is the fixed 5 seconds whatever the blob holds beside it; the load's own grows with the blob
# (its 200 MB give it 50 seconds), and the check refused the code only there.
spinning_beside_values() {
  start_measured_game
  local plain_check
  save_and_load "200 MB without code" plain "$(big_lua plain)" "#kept.big" $((200 << 20)) bulk ||
    abort "the values alone do not load"
  plain_check=$cost_check
  step "saving 200 MB beside a load function that spins"
  run_lua "kept = nil collectgarbage() $(big_lua spin) collectgarbage()"
  measure_save spin bulk
  saved_game spin || abort "no save: $(errors_of "$game_name")"
  run_lua "kept = nil collectgarbage() marker = 'running'"
  measure_load spin bulk
  echo "RESULT 200 MB beside spinning code size=$(save_size spin) load cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
  local refusal='Error loading state from "spin.sav": its script state runs for more than 5 seconds of processor time while it makes kept.spin; nothing was changed'
  grep -qF "$refusal" "$work/$game_name.err" && pass "the code is refused at its own time" ||
    fail "the refusal: $(refusal_of spin)"
  # The check: 5 seconds of the code beyond checking the values, with a margin for a busy machine; where the
  # code ran twice that, or the load's 50 seconds, it costs more.
  awk -v a="$cost_check" -v b="$plain_check" 'BEGIN { exit !(a <= 1.5 * b + 5.5) }' &&
    pass "the refused check costs $cost_check s, that of the values alone $plain_check s" ||
    fail "the refused check costs $cost_check s, more than 5 s beyond the $plain_check s of the values alone"
  ask "tostring(marker) .. ' ' .. tostring(kept)"
  [ "$reply" = "running nil" ] && pass "the game's globals are as they were" || fail "the globals: $reply"
}

scenario "a save's code beside 200 MB has its own time" spinning_beside_values
finish
