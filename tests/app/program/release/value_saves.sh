#!/usr/bin/env bash
# Saved games of many small values on the release build: saving costs no more than a plain walk of the same
# values (the plain_walk program, PlainWalk.h: the work any writer of the format does, measured beside the
# game), and a save's load functions add little to loading it, at sizes up to 40 MB. Processor time of the game
# (its own and its check's), one RESULT line each.
#
# A save costs 0.7-1.0 times its walk at 10 MB and 1.15 times at 40 MB, the count of what the load of the blob it
# wrote would spend included (the loader's own scan of it, about a third of the save), and 1.6 times at 40 MB
# when the writer does its work twice: each save is held to 1.2 times its walk (1.4 times at 40 MB, whose larger
# memory a busy machine weighs on more), so that a writer twice as slow fails there; the least of three saves,
# in up to three rounds, leaves out what else a busy machine does. At 10 MB a writer twice as slow costs about
# what a busy machine adds (0.9-1.0 times the walk): there it is told at 40 MB only.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/plain_walk.bash"

# 200,000 small arrays (10 MB) and 100,000 objects, each saved within 1.2 times their plain walk.
small_values() {
  start_measured_game
  least_costs_at_most "saving 200,000 small arrays" 1.2 "a plain walk of them" save_cpu \
    "walk_of arrays 200000" "saves_of arrays 200000 3"
  least_costs_at_most "saving 100,000 objects" 1.2 "a plain walk of them" save_cpu \
    "walk_of objects 100000" "saves_of objects 100000 3"
}

# arrays_of <count> <code or plain> <times>: saves and loads <count> small arrays beside 20 small tables, with or
# without load functions (made_lua).
arrays_of() {
  save_and_load "$1 small arrays and 20 small tables ($2)" "a$1$2" "$(values_lua arrays "$1") $(made_lua 20 "$2")" \
    "#kept.values .. ' ' .. kept.values[$1][2] .. ' ' .. kept.made[20].n" "$1 n$1 20" script "$3"
}

# 200,000 and 800,000 small arrays (10 and 40 MB) with 20 load functions load within twice what they cost
# without; 800,000 are saved within 1.4 times their plain walk.
arrays_with_code() {
  start_measured_game
  least_costs_at_most "loading 200,000 small arrays with 20 load functions" 2 "loading them without" load_cpu \
    "arrays_of 200000 plain 2" "arrays_of 200000 code 2"
  least_costs_at_most "loading 800,000 small arrays with 20 load functions" 2 "loading them without" load_cpu \
    "arrays_of 800000 plain 1" "arrays_of 800000 code 1"
  least_costs_at_most "saving 800,000 small arrays" 1.4 "a plain walk of them" save_cpu \
    "walk_of arrays 800000" "saves_of arrays 800000 3"
}

scenario "saving 200,000 small arrays and 100,000 objects" small_values
scenario "200,000 and 800,000 small arrays with and without load functions" arrays_with_code
finish
