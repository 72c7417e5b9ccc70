#!/usr/bin/env bash
# A save the game wrote loads, on the release build: a state whose strings Lua walks in long buckets, which the
# game once saved and then refused at every load for time, loads every time at about what plain Lua pays to
# build it; functions made by loadstring of one text, which share the whole text as their source name or its
# locals, save and load at a few times what plain Lua pays, and so do the saves the previous engines wrote of
# them; strings of one hash that lie apart among others load within a minute.
source "$(dirname "$0")/../lib.sh"

# Eight tables of dialogue lines, 10,000 a language: their keys fall into 100 hashes of Lua's a language, and
# their values of 130 bytes, which Lua's hash reads one byte in five of, into 19 for all 80,000.
dialogue_lua="local LANG = {'en', 'de', 'fr', 'es', 'it', 'pl', 'ru', 'ja'}
local SPK = {'Narrator', 'Keeper', 'Hero', 'Fisherman', 'Mayor'}
kept = {}
for j = 1, 8 do
  local t = {}
  for i = 9999, 0, -1 do
    t[LANG[j] .. '.' .. string.format('dialogue.chapter_%02d.scene_%02d.line_%04d', math.floor(i / 10000) % 100,
      math.floor(i / 100) % 100, i % 10000)] = string.format('%06d', i) .. ' ' .. LANG[j] .. ' ' ..
      SPK[i % 5 + 1] .. ': The tide is coming in and the lamp must be lit before the ship passes the rocks, keeper. ' ..
      'The lighthouse stands.'
  end
  kept[j] = t
end"
dialogue_check="(function() local n = 0 for j = 1, 8 do for _ in pairs(kept[j]) do n = n + 1 end end
  return n == 80000 and kept[7]['ru.dialogue.chapter_00.scene_05.line_0513']:sub(1, 20) == '000513 ru Fisherman:' end)()"

# functions_lua <count> [locals]: a text of <count> functions, compiled by loadstring, which names each by the
# whole text; with locals 1, each uses a local of the text (base), with 3, three (base, say and fmt) and two
# string constants, as callbacks of a data file do: all of them then share those locals' cells.
functions_lua() {
  local head="local M = {} " tail=""
  case ${2:-0} in
    1) head="local M = {} local base = 1 " tail=" + base - base" ;;
    3) head="local M = {} local base, say, fmt = 1, tostring, string.format "
       tail=" + base - base, say and [[Narrator]], fmt and [[line]]" ;;
  esac
  echo "local parts = {'$head'}
    for i = 1, $1 do parts[#parts + 1] = 'M[' .. i .. '] = function(s) return (s or ' .. i .. ') * 2 + ' .. i .. '$tail end ' end
    parts[#parts + 1] = 'return M'
    kept = assert(loadstring(table.concat(parts)))()"
}
functions_check() {
  echo "(function() for i = 1, $1 do local n, name = kept[i]() if n ~= 3 * i or kept[i](1) ~= 2 + i or
    name ~= ($([ "${2:-0}" = 3 ] && echo "'Narrator'" || echo nil)) then return false end end return true end)()"
}

# The dialogue tables: saved by the game, loaded twice, each load passing and costing, the check and the game
# together, at most four times what plain Lua takes to build them (two to two and a half times, measured).
dialogue() {
  start_measured_game
  step "building the dialogue tables in plain Lua"
  local plain
  plain=$(plain_lua "$dialogue_lua")
  echo "RESULT the dialogue tables built by plain Lua cpu=$plain"
  save_and_load "the dialogue tables" dialogue "$dialogue_lua" "$dialogue_check" true bulk 2 &&
    costs_at_most "loading the dialogue tables" "$load_cpu" 4 "$plain" "building them in plain Lua"
}

# within_plain <cost> <plain>: whether cost <= 4 * plain + 1 (seconds): the check's start and the game's.
within_plain() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= 4 * b + 1) }'; }

# functions_load_within <what> <count> <save> <plain> [locals]: loads the save of <count> functions of one text
# (functions_lua), which must give them back working, at most four times <plain> and a second (the check's
# start and the game's).
functions_load_within() {
  local try least=''
  # What else a busy machine does slows one load more than another: again while over, three times at most.
  for ((try = 1; try <= 3; try++)); do
    run_lua "kept = nil collectgarbage()"
    measure_load "$3" bulk
    echo "RESULT $1 load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
    [ "$cost_outcome" = loaded ] || { fail "$1 is refused: $(refusal_of "$3")"; return 1; }
    least=$(lesser "$cost_cpu" "$least")
    within_plain "$least" "$4" && break
  done
  ask "$(functions_check "$2" "${5:-0}")"
  [ "$reply" = true ] && pass "$1 load working" || fail "$1 load as $reply"
  within_plain "$least" "$4" &&
    pass "loading $1 costs $least s, within four times plain Lua's $4 s and a second" ||
    fail "loading $1 costs $least s, more than four times plain Lua's $4 s and a second"
}

# Functions of one text: 20,000 and 30,000 saved by the game and loaded; 20,000 that share three of the text's
# locals and 100,000 that share one, which the count once charged each name of a local as a string made again,
# 100,000 functions two billion steps (the game refused to save them and loads of the saves 56e4a70 wrote);
# then the saves of the same functions that the previous engines wrote (tests/fixtures/saves), which the
# engine must load too.
functions_of_one_text() {
  start_measured_game
  local entry count locals plain save fixture
  declare -A plains
  for entry in "20000 0" "30000 0" "20000 3" "100000 1"; do
    read -r count locals <<<"$entry"
    save=functions_$count
    [ "$locals" = 0 ] || save=locals${locals}_$count
    step "saving $save"
    plain=$(plain_lua "$(functions_lua "$count" "$locals")")
    plains[$save]=$plain
    echo "RESULT $save made by plain Lua cpu=$plain"
    run_lua "kept = nil collectgarbage() $(functions_lua "$count" "$locals")"
    measure_save "$save" bulk
    saved_game "$save" || { fail "$save: no save: $(errors_of "$game_name" | tail -n 1)"; continue; }
    functions_load_within "$count functions of one text (${locals} locals shared)" "$count" "$save" "$plain" \
      "$locals"
  done
  local folder
  folder=$(dirname "$(find "$work/data" -name 'functions_*.sav' | head -n 1)")
  for fixture in "$program_dir"/../../fixtures/saves/{functions,locals}*.sav.xz; do
    save=$(basename "$fixture" .sav.xz)
    count=${save#*_} count=${count%%.*} locals=0
    [[ "$save" == locals* ]] && locals=${save:6:1}
    step "loading $save"
    python3 -c "import lzma, sys; sys.stdout.buffer.write(lzma.open(sys.argv[1]).read())" "$fixture" \
      >"$folder/${save//./_}.sav" || abort "$fixture cannot be read"
    functions_load_within "$count functions of one text (${locals} locals shared) saved by the engine at ${save#*.}" \
      "$count" "${save//./_}" "${plains[${save%%.*}]}" "$locals"
  done
}

# 36,000 strings of 64 bytes of one hash of Lua's (they differ in bytes its hash skips), each after a string of
# its own of 16 to 8,192 bytes (a save of 151 MB). Made in the blob's order, they lie apart, and Lua's walk
# along their bucket waits on memory at every step: the engine once refused the save after minutes of its
# check, or loaded it in more than four. The load makes the strings of one hash one after another: each load,
# the check's and the game's, each making them once, costs within a minute of processor time, and within three
# times what the game's Lua takes to make them (2 to 2.3 times measured, in turn).
spread_lua="math.randomseed(7) local t = {} for i = 1, 64 do t[i] = 'a' end kept = {}
for i = 1, 36000 do
  kept[#kept + 1] = string.rep('f', math.random(8, 8184)) .. string.format('%08d', i)
  local v = i t[2] = string.char(33 + v % 90) v = math.floor(v / 90) t[3] = string.char(33 + v % 90)
  v = math.floor(v / 90) t[5] = string.char(33 + v % 90) kept[#kept + 1] = table.concat(t)
end"
spread() {
  start_measured_game
  write_thread_probe
  local made='' loaded='' time
  # Made and loaded in turn, twice: what else a busy machine does slows one round more than another.
  for time in 1 2; do
    step "making the strings in the game"
    ask "(function() local probe = dofile('$thread_lua') kept = nil collectgarbage() local t0 = probe.seconds()
      $spread_lua return probe.seconds() - t0 end)()"
    made=$(lesser "$reply" "$made")
    echo "RESULT the strings of one hash among others made by the game's Lua cpu=$reply"
    if [ "$time" = 1 ]; then
      measure_save spread bulk
      saved_game spread || abort "no save of the strings: $(errors_of "$game_name")"
    fi
    run_lua "kept = nil collectgarbage()"
    measure_load spread bulk
    echo "RESULT the strings of one hash among others size=$(save_size spread) load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
    [ "$cost_outcome" = loaded ] || abort "the strings are refused: $(refusal_of spread)"
    ask "#kept .. ' ' .. #kept[72000] .. ' ' .. kept[72000]:sub(1, 2)"
    [ "$reply" = "72000 64 a!" ] || fail "the strings load as \"$reply\""
    at_most "$cost_cpu" 1 60 && pass "loading them costs $cost_cpu s of processor time, within a minute" ||
      fail "loading them costs $cost_cpu s of processor time, more than a minute"
    loaded=$(lesser "$cost_cpu" "$loaded")
  done
  costs_at_most "loading the strings of one hash among others" "$loaded" 3 "$made" "the game's Lua making them"
}

# After play, a save the game wrote loads in that game: 800,000 strings of 600 bytes (of hashes of their own: a
# counter of 7 digits repeated) made over five rounds, each replacing at random half of those kept, then half of
# them dropped, leave the game's heap in pieces; then
# 40,000 strings of 600 bytes that differ in their first three bytes, which Lua's hash skips at that length
# (one bucket for all), are saved and loaded back whole, at rest and beside busy processes. The load is bounded
# by its count, and the fresh state's heap lays the strings together as the check's fresh process does: the
# game's own part of the load costs about the check's (the program's heap, after that play, made it 25 times
# the check's, 126 s of processor time, and the game refused its own save for time).
play_lua="math.randomseed(3) played = {} for i = 1, 160000 do played[i] = string.rep(string.format('%07d', i), 86):sub(1, 600) end
for round = 1, 5 do for i = 1, 128000 do
  played[math.random(160000)] = string.rep(string.format('%07d', round * 1000000 + i), 86):sub(1, 600) end end
for i = 1, 160000, 2 do played[i] = nil end"
bucket_lua="kept = {} for i = 1, 40000 do kept[i] = string.char(33 + i % 90, 33 + math.floor(i / 90) % 90,
  33 + math.floor(i / 8100) % 90) .. string.rep('h', 597) end"
# busy_loops <count>: as many processes that keep a processor busy for 2 minutes at the most, in $busy.
busy_loops() {
  local i
  busy=()
  for ((i = 0; i < $1; i++)); do
    timeout 120 bash -c 'while :; do :; done' &
    busy+=($!)
  done
}
after_play() {
  start_measured_game
  step "playing"
  ask "(function() $play_lua collectgarbage() return 1 end)()"
  step "making the strings of one bucket"
  ask "(function() $bucket_lua return #kept end)()"
  measure_save bucket bulk
  saved_game bucket || abort "no save of the strings: $(errors_of "$game_name")"
  local beside
  for beside in 0 2; do
    busy_loops "$beside"
    run_lua "kept = nil collectgarbage()"
    measure_load bucket bulk
    echo "RESULT the strings of one bucket after play, $beside busy processes beside, size=$(save_size bucket) load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
    [ "$cost_outcome" = loaded ] || { fail "after play, the game refuses its save: $(refusal_of bucket)"; continue; }
    ask "#kept .. ' ' .. #kept[40000] .. ' ' .. kept[40000]:sub(1, 4) .. ' ' .. #kept[1]"
    [ "$reply" = "40000 600 Iu%h 600" ] && pass "after play, the save loads whole ($beside busy processes beside)" ||
      fail "after play, the save loads as \"$reply\""
    at_most "$cost_game" 2 "$cost_check" &&
      pass "the game's own load costs $cost_game s, about its check's $cost_check s" ||
      fail "the game's own load costs $cost_game s, more than twice its check's $cost_check s"
    [ "${#busy[@]}" = 0 ] || kill "${busy[@]}" 2>/dev/null
  done
}

scenario "a save the game wrote loads after play" after_play
scenario "dialogue tables whose strings Lua walks in long buckets" dialogue
scenario "functions of one text" functions_of_one_text
scenario "strings of one hash among others" spread
finish
