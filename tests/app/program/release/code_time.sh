#!/usr/bin/env bash
# The time of a saved game's code on the release build: a load function that spins beside a string of 200 MB is
# refused at the code's own fixed time, the check costing that time beyond what loading the values does
# (processor time, the game's and its check's, against a load of the same values without the code, in the same
# run); and a game killed while its check runs takes the check with it.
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

# The processor time the check has used, in clock ticks, in $check_ticks; false once it has ended (a zombie
# has ended) or gone.
check_working() {
  own "$check" "$check_start" && [ "$(proc_field "$check" 3)" != Z ] || return 1
  check_ticks=$(($(proc_field "$check" 14) + $(proc_field "$check" 15)))
}
check_ended() { ! check_working; }
# Whether the check has used at least $1 ticks of processor time (it runs the code).
check_worked() { check_working && [ "$check_ticks" -ge "$1" ]; }

# A game killed (SIGKILL) while its check runs the save's code: the check ends with it, at once, rather than
# running the code's time on alone.
killed_game() {
  start_measured_game
  step "saving a load function that spins"
  run_lua "spin = setmetatable({}, {__persist = function() return function() while true do end end end})
    game.saveState('spin')"
  poll_running "$game" script saved_game spin || abort "no save: $(errors_of "$game_name")"
  run_lua "game.loadState('spin')"
  step "waiting for the check process"
  poll_running "$game" script check_runs || abort "no check process: $(errors_of "$game_name")"
  end_with_scenario "$check"
  # Half a second of the code's 5 seconds: the check runs it.
  poll_running "$game" script check_worked $((clock_ticks / 2)) || abort "the check did not run: $(refusal_of spin)"
  local killed_at=$check_ticks
  step "killing the game"
  kill -KILL "$game"
  wait "$game" 2>/dev/null
  # Left alone, the check would run the rest of the code's time: it ends long before.
  poll script check_ended
  local after
  after=$(seconds_of $((check_ticks - killed_at)))
  check_ended && awk -v a="$after" 'BEGIN { exit !(a < 1) }' &&
    pass "the check ends with its game, $after s of processor time after it" ||
    fail "the check $check runs on alone: $after s of processor time after its game was killed"
}

scenario "a save's code beside 200 MB has its own time" spinning_beside_values
scenario "a check ends with its game" killed_game
finish
