#!/usr/bin/env bash
# A save the game wrote loads, on the release build: a state whose strings Lua walks in long buckets, which the
# game once saved and then refused at every load for time, loads every time at about what plain Lua pays to
# build it; functions made by loadstring of one text, which share the whole text as their source name, save and
# load at a few times what plain Lua pays, and so do the saves the previous engines wrote of them.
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

# functions_lua <count>: a text of <count> functions, compiled by loadstring, which names each by the whole text.
functions_lua() {
  echo "local parts = {'local M = {} '}
    for i = 1, $1 do parts[#parts + 1] = 'M[' .. i .. '] = function(s) return (s or ' .. i .. ') * 2 + ' .. i .. ' end ' end
    parts[#parts + 1] = 'return M'
    kept = assert(loadstring(table.concat(parts)))()"
}
functions_check() { echo "(function() for i = 1, $1 do if kept[i]() ~= 3 * i or kept[i](1) ~= 2 + i then return false end end return true end)()"; }

# plain_lua <lua>: the least processor time of two runs of plain Lua 5.1 running the Lua in a process of its own.
plain_lua() {
  command -v lua5.1 >/dev/null || abort "no lua5.1 to measure plain Lua with (tools/install-deps.sh installs it)"
  local least='' cpu
  for _ in 1 2; do
    cpu=$(lua5.1 -e "local t0 = os.clock() $1 io.write(os.clock() - t0)")
    least=$(lesser "$cpu" "$least")
  done
  echo "$least"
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

# functions_load_within <what> <count> <save> <plain>: loads the save of <count> functions of one text, which
# must give them back working, at most four times <plain> and a second (the check's start and the game's).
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
  ask "$(functions_check "$2")"
  [ "$reply" = true ] && pass "$1 load working" || fail "$1 load as $reply"
  within_plain "$least" "$4" &&
    pass "loading $1 costs $least s, within four times plain Lua's $4 s and a second" ||
    fail "loading $1 costs $least s, more than four times plain Lua's $4 s and a second"
}

# Functions of one text: 20,000 and 30,000 saved by the game and loaded; then the saves of the same functions that
# the two previous engines wrote (tests/fixtures/saves), which the engine must load too.
functions_of_one_text() {
  start_measured_game
  local count plain save fixture
  declare -A plains
  for count in 20000 30000; do
    step "saving $count functions of one text"
    plain=$(plain_lua "$(functions_lua "$count")")
    plains[$count]=$plain
    echo "RESULT $count functions of one text made by plain Lua cpu=$plain"
    run_lua "kept = nil collectgarbage() $(functions_lua "$count")"
    measure_save "functions_$count" bulk
    saved_game "functions_$count" || { fail "$count functions: no save: $(errors_of "$game_name" | tail -n 1)"; continue; }
    functions_load_within "$count functions of one text" "$count" "functions_$count" "$plain"
  done
  local folder
  folder=$(dirname "$(find "$work/data" -name 'functions_*.sav' | head -n 1)")
  for fixture in "$program_dir"/../../fixtures/saves/functions_*.sav.xz; do
    save=$(basename "$fixture" .sav.xz)
    count=${save#functions_} count=${count%%.*}
    step "loading $save"
    python3 -c "import lzma, sys; sys.stdout.buffer.write(lzma.open(sys.argv[1]).read())" "$fixture" \
      >"$folder/${save//./_}.sav" || abort "$fixture cannot be read"
    functions_load_within "$count functions of one text saved by the engine at ${save#*.}" "$count" \
      "${save//./_}" "${plains[$count]}"
  done
}

scenario "dialogue tables whose strings Lua walks in long buckets" dialogue
scenario "functions of one text" functions_of_one_text
finish
