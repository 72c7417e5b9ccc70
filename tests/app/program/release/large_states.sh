#!/usr/bin/env bash
# Large script states on the release build: a state of 250 MB that the game saves loads back whole, with load
# functions or without, at the cost of its size (measured in processor time, the game's and its check's).
source "$(dirname "$0")/../lib.sh"

# strings_of <thousands> <plain or code>: saves and loads a state of that many thousand strings of 999 bytes
# in kept.big (1 MB each thousand), which Lua's hash tells apart, and 20 small tables in kept.made, with load
# functions or without (made_lua).
strings_of() {
  local count=$(($1 * 1000))
  save_and_load "$1 MB of strings ($2)" "s$1$2" \
    "kept = {big = {}} for i = 1, $count do kept.big[i] = string.format('%08d|', i):rep(111) end $(made_lua 20 "$2")" \
    "#kept.big .. ' ' .. kept.big[$count]:sub(1, 9) .. ' ' .. #kept.big[1] .. ' ' .. kept.made[20].n" \
    "$count $(printf '%08d|' "$count") 999 20" bulk
}

# 250 MB, far beyond what the load's code may allocate: the saved values are the save's size, not its code's
# doing. Its load costs what its size does: 6.25 times the bytes of 40 MB, where a cost that grew faster than
# the size would show.
large_state() {
  start_measured_game
  least_costs_at_most "loading 250 MB" 9 "loading 40 MB" load_cpu "strings_of 40 plain" "strings_of 250 plain"
  strings_of 250 code
}

scenario "a state of 250 MB" large_state
finish
