#!/usr/bin/env bash
# Closures on the release build: a million closures of one small function load at a few times what Lua pays
# to make them, and groups of closures that share cells in many shapes, all of one function of 4 MB of code,
# load its code once: in seconds, the game's memory growing by a few times the save's size; one group of more
# closures than one generated function makes loads at the cost per closure of a smaller one. Processor time of
# the game (its own and its check's) and its memory (/proc), one RESULT line each.
source "$(dirname "$0")/../lib.sh"

# A million closures of one function, each with a cell of its own, as the game makes them: the game's load of
# them costs a few times what the game pays to make them (under 4.5 times on eight processors, 5.1 pinned to
# two beside six busy processes, the pages a making frees serving the next at once; at most 7, below what a load
# twice as slow costs at rest), both in its main thread's processor time, the least of three each: the file
# read and checked, the blob scanned, every value read. A load that made each closure on its own (a key, a lookup, a
# table and a call for each) cost about twelve times it. The load is measured as a whole too, the game's and its check's (RESULT lines).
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
  costs_at_most "the game's load of a million closures of one function" "$loaded" 7 "$made" "Lua making them"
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

# Lua that makes <count> closures of one function sharing a total, each with a cell of its own: one group.
shared_total_lua() {
  echo "local total = 0 kept = {} for i = 1, $1 do local own = i
    kept[i] = function(d) total = total + d own = own + d return own, total end end"
}
# Each closure answers with its own cell and the total, which every call before it added to.
shared_total_check="(function() for i = 1, #kept do local own, total = kept[i](1)
  if own ~= i + 1 or total ~= i then return 'closure ' .. i .. ' gives ' .. own .. ' and ' .. total end end
  return #kept end)()"
# within_fourfold <cost> <reference>: whether cost <= 4 * reference + 1 (seconds): the check's start and the
# game's.
within_fourfold() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= 4 * b + 1) }'; }

# One group of closures past what one generated function makes (262,143): 263,000 and 300,000 closures sharing
# a total, saved by the game, and 300,000 saved by the engine at 56e4a70 (tests/fixtures/saves), which the
# engines until then wrote and then refused at every load as damaged. Each loads whole, every closure answering
# and the total shared, at most four times what 100,000 cost and a second, the check's and the game's together:
# loaded in turn, and again while over, three rounds at most, the least of each kept.
shared_totals() {
  start_measured_game
  local count save fixture folder
  local saves=()
  for count in 100000 263000 300000; do
    step "saving $count closures sharing a total"
    run_lua "kept = nil collectgarbage() $(shared_total_lua "$count") collectgarbage()"
    measure_save "total_$count" bulk
    saved_game "total_$count" || abort "no save of $count closures: $(errors_of "$game_name")"
    echo "RESULT $count closures sharing a total size=$(save_size "total_$count") save cpu=$cost_cpu wall=$cost_wall"
    saves+=("total_$count")
  done
  folder=$(dirname "$(find "$work/data" -name 'total_100000.sav' | head -n 1)")
  for fixture in "$program_dir"/../../fixtures/saves/total_*.sav.xz; do
    [ -e "$fixture" ] || continue
    save=$(basename "$fixture" .sav.xz)
    python3 -c "import lzma, sys; sys.stdout.buffer.write(lzma.open(sys.argv[1]).read())" "$fixture" \
      >"$folder/${save//./_}.sav" || abort "$fixture cannot be read"
    saves+=("${save//./_}")
  done
  run_lua "kept = nil collectgarbage()"
  declare -A least
  local round over
  for ((round = 1; round <= 3; round++)); do
    for save in "${saves[@]}"; do
      run_lua "kept = nil collectgarbage()"
      measure_load "$save" bulk
      echo "RESULT $save load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
      [ "$cost_outcome" = loaded ] || abort "$save is refused: $(refusal_of "$save")"
      count=${save#total_} count=${count%%_*}
      ask "$shared_total_check"
      [ "$reply" = "$count" ] || abort "$save loads as \"$reply\""
      least[$save]=$(lesser "$cost_cpu" "${least[$save]:-}")
    done
    over=0
    for save in "${saves[@]}"; do
      within_fourfold "${least[$save]}" "${least[total_100000]}" || over=1
    done
    [ "$over" = 0 ] && break
  done
  for save in "${saves[@]:1}"; do
    pass "$save loads whole, every closure answering and the total shared"
    within_fourfold "${least[$save]}" "${least[total_100000]}" &&
      pass "loading $save costs ${least[$save]} s, within four times 100,000's ${least[total_100000]} s and a second" ||
      fail "loading $save costs ${least[$save]} s, more than four times 100,000's ${least[total_100000]} s and a second"
  done
}

scenario "a million closures of one function" million
scenario "200 groups of closures of one function of 4 MB of code" groups
scenario "one group of more closures than one generated function makes" shared_totals
finish
