#!/usr/bin/env bash
# Large saved games on the release build: saving and loading cost what the save's size does, and what a save's
# code made reaches the game at about the cost of a plain load. Saves of 10, 40 and 150 MB of strings, each
# with and without load functions, are saved and loaded and measured in processor time in the game (its own
# and its check's), one RESULT line each; saving 40 MB is held to a plain walk of the same values
# (plain_walk.bash).
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/plain_walk.bash"

# saves_cost <MB> <times>: the game makes that many MB of strings once and saves them that many times; the mean
# processor time of a save, the game's main thread's to the nanosecond, in $save_cpu: a reference of several
# saves of 40 MB, a second or so, where one save of it, a tenth of a second, varied fourfold on a busy machine.
saves_cost() {
  local time
  run_lua "kept = nil collectgarbage() $(strings_lua $(($1 * 1000)) plain) collectgarbage()"
  rm -f "$thread_costs"
  for ((time = 1; time <= $2; time++)); do
    find "$work/data" -name "big$1.sav" -delete
    run_lua "dofile('$thread_lua').start() game.saveState('big$1')
      utility.scheduleCommand(0, \"dofile('$thread_lua').stop()\", false)"
    poll_running "$game" bulk has_thread_costs "$time" || abort "saving $1 MB did not end: $(errors_of "$game_name")"
  done
  save_cpu=$(awk '{ sum += $1 } END { printf "%.3f", sum / NR }' "$thread_costs")
  echo "RESULT saving $1 MB of strings, $2 times: $(tr '\n' ' ' <"$thread_costs")s (the game's main thread)"
  run_lua "kept = nil collectgarbage()"
}

sizes() {
  start_measured_game
  write_thread_probe
  strings_of 10 plain 2
  strings_of 10 code
  # As dear as the load without and a save besides: the check writes the state the code made as a save of its
  # own, which the game loads (1.2 to 1.6 times measured, the most beside the other tests). Each load lasts
  # some 0.25 s at the least, twenty-five ticks of the check's clock; a load with code twice as slow costs 2.4
  # times or more.
  least_costs_at_most "loading 40 MB with 20 load functions" 2 "loading it without" load_cpu \
    "strings_of 40 plain 2" "strings_of 40 code 2"
  # Against the work any writer of the format does with the same values: walking them and writing their bytes
  # to a file, in fresh memory.
  least_costs_at_most "saving 40 MB" 2 "a plain walk of the same values" save_cpu \
    "walk_of strings 40000" "strings_of 40 plain"
  # Both past the size the C library maps afresh for each buffer, so that neither reuses the memory of the
  # one before: 3.75 times the bytes (4 to 5 times measured), where a save whose cost grew with its size
  # squared would cost 14 times.
  least_costs_at_most "saving 150 MB" 6 "saving 40 MB" save_cpu "saves_cost 40 4" "saves_cost 150 2"
  strings_of 150 code
}

scenario "saving and loading 10, 40 and 150 MB" sizes
finish
