#!/usr/bin/env bash
# Large saved games on the release build: saving and loading cost what the save's size does, and what a save's
# code made reaches the game at about the cost of a plain load. Saves of 10, 40 and 150 MB of strings, each
# with and without load functions, are saved and loaded and measured in processor time in the game (its own
# and its check's), one RESULT line each.
source "$(dirname "$0")/../lib.sh"

# The processor seconds of touching 40 MB of fresh memory once (a byte a page), the least of five: the unit a
# save of that size is held to, measured beside the saves, on the machine as busy as it is then.
touch_cost() {
  python3 - <<'PY'
import time
best = None
for _ in range(5):
    start = time.process_time()
    block = bytearray(40 << 20)
    for at in range(0, len(block), 4096):
        block[at] = 1
    spent = time.process_time() - start
    del block
    best = spent if best is None else min(best, spent)
print(f'{best:.3f}')
PY
}

# strings_lua <count> <code or plain>: Lua that makes <count> strings of 999 bytes in kept.big, which Lua's
# hash tells apart (their text repeats every 9 bytes, and the hash samples every 32nd byte), and 20 small tables
# in kept.made, with or without load functions (made_lua).
strings_lua() {
  echo "kept = {big = {}} for i = 1, $1 do kept.big[i] = string.format('%08d|', i):rep(111) end $(made_lua 20 "$2")"
}

# The figures of each size, with and without code, by "<MB><plain or code>".
declare -A saves loads

# strings_of <MB> <plain or code> [times]: saves and loads that many MB of strings.
strings_of() {
  local count=$(($1 * 1000)) deadline=script
  [ "$1" -lt 100 ] || deadline=bulk
  save_and_load "$1 MB of strings ($2)" "s$1$2" "$(strings_lua "$count" "$2")" \
    "#kept.big .. ' ' .. kept.big[$count]:sub(1, 9) .. ' ' .. #kept.big[1] .. ' ' .. kept.made[20].n" \
    "$count $(printf '%08d|' "$count") 999 20" "$deadline" "${3:-1}"
  saves[$1$2]=$(lesser "$save_cpu" "${saves[$1$2]:-}") loads[$1$2]=$(lesser "$load_cpu" "${loads[$1$2]:-}")
}

sizes() {
  start_measured_game
  local unit second
  step "touching 40 MB of fresh memory"
  unit=$(touch_cost)
  # The figures compared are the least of two; the unit, the greater of two measured before and after them.
  strings_of 10 plain 2
  strings_of 10 code
  least_costs_at_most "loading 40 MB with 20 load functions" 1.6 "loading it without" load_cpu \
    "strings_of 40 plain 2" "strings_of 40 code 2"
  step "touching 40 MB of fresh memory again"
  second=$(touch_cost)
  echo "RESULT touching 40 MB of fresh memory cpu=$unit and $second"
  unit=$(awk -v a="$unit" -v b="$second" 'BEGIN { print (a + 0 > b + 0) ? a : b }')
  costs_at_most "saving 40 MB" "${saves[40plain]}" 5 "$unit" "touching 40 MB of fresh memory"
  # Both past the size the C library maps afresh for each buffer, so that neither reuses the memory of the
  # one before: 3.75 times the bytes, where a save whose cost grew with its size squared would cost 14 times.
  least_costs_at_most "saving 150 MB" 6 "saving 40 MB" save_cpu "strings_of 40 plain" "strings_of 150 plain"
  strings_of 150 code
}

scenario "saving and loading 10, 40 and 150 MB" sizes
finish
