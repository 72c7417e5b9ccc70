#!/usr/bin/env bash
# Saved games with code on the release build: what a save's load functions made reaches the game at about the
# cost of loading the same values without them (many small tables, closures of a long script's function, a long
# string), measured in processor time in the game (its own and its check's), one RESULT line each; and what the
# game could not save again, or could save only at great cost, is refused by the load that would make it; and
# closures of one long function save its code once.
source "$(dirname "$0")/../lib.sh"

# tables_lua <count> <repeats> <small tables> <code or plain>: Lua that makes <count> tables in kept.tables,
# each with a number and a text of <repeats> times 9 bytes, and <small tables> in kept.made (made_lua).
tables_lua() {
  echo "kept = {tables = {}} for i = 1, $1 do kept.tables[i] = {i = i, s = string.format('%08d|', i):rep($2)} end
    $(made_lua "$3" "$4")"
}
# tables_of <count> <repeats> <small tables> <code or plain> <times>: saves and loads those tables.
tables_of() {
  save_and_load "$1 tables and $3 small ones ($4)" "t$1$4" "$(tables_lua "$1" "$2" "$3" "$4")" \
    "#kept.tables .. ' ' .. kept.tables[$1].s:sub(1, 9) .. ' ' .. #kept.made .. ' ' .. kept.made[$3].n" \
    "$1 $(printf '%08d|' "$1") $3 $3" script "$5"
}

# 200,000 small tables (14 MB) with 20 load functions, and 120,000 (10 MB) with 900: as dear to load as
# without and a save besides, for the check writes the state its code made as a save of its own, which the
# game loads (1.1 to 1.6 times the load without, measured). Each load lasts some 0.3 s at the least, thirty
# ticks of the clock the check's time is read from; a load with code twice as slow costs 2.2 times or more.
small_tables() {
  start_measured_game
  least_costs_at_most "loading 200,000 tables with 20 load functions" 2 "loading them without" load_cpu \
    "tables_of 200000 4 20 plain 2" "tables_of 200000 4 20 code 2"
  least_costs_at_most "loading 120,000 tables with 900 load functions" 2 "loading them without" load_cpu \
    "tables_of 120000 5 900 plain 3" "tables_of 120000 5 900 code 3"
}

# Lua that loads a script of 300 KB (its text, Lua's name for it, is that long) whose local function "make"
# makes a closure of another of its functions.
# shellcheck disable=SC2028 # the \n is Lua's
script_lua() {
  echo "local text = {'local function make(i) return function() return i end end'}
    for i = 1, 6000 do text[#text + 1] = string.format('-- line %05d of the text that makes this script long', i) end
    text[#text + 1] = 'return make'
    local make = assert(loadstring(table.concat(text, '\n')))()"
}

# 300,000 closures of one function of a long script, made by a load function (its upvalue holds the function
# that makes them), in the check: it loads the save and runs the function, which makes the closures, and writes
# them as a save of its own for the game to load. That costs about what the check of the same closures saved as
# they are (a process of the same kind loading them) and the game's save of them cost together (0.8 to 1.4
# times, measured at rest and on a busy machine); the check doing its work twice costs 1.5 to 1.8 times, as
# the memory it touches first costs it once. The check's own processor time is compared, not the whole loads':
# the game, reading how its check does every 10 ms while it waits, spends some 9% of the wall clock, which a
# busy machine stretches more for the longer check (the whole loads measured 1.5 to 4.2 times apart).
closures() {
  start_measured_game
  least_costs_at_most "the check making 300,000 closures by a load function and handing them on" 1.5 \
    "checking them saved and the game saving them" closures_cpu plain_closures made_closures
}
# plain_closures, made_closures: save_and_load of the closures as they are and made by a load function; the
# former's check and save, the latter's check, in $closures_cpu.
plain_closures() {
  save_and_load "300,000 closures of a 300 KB script (plain)" closures \
    "$(script_lua) kept = {} for i = 1, 300000 do kept[i] = make(i) end" \
    "#kept .. ' ' .. kept[300000]()" "300000 300000" script 3 || return 1
  closures_cpu=$(awk -v a="$load_check" -v b="$save_cpu" 'BEGIN { printf "%.3f", a + b }')
}
made_closures() {
  save_and_load "300,000 closures of a 300 KB script (made by a load function)" made_closures \
    "$(script_lua) kept = setmetatable({}, {__persist = function() return function()
      local t = {} for i = 1, 300000 do t[i] = make(i) end return t end end})" \
    "#kept .. ' ' .. kept[300000]()" "300000 300000" script 3 || return 1
  closures_cpu=$load_check
}

# Lua that makes a local function "make" whose closures are of one function of 64 KB of code (1,660 lines of
# arithmetic), and a global "total" shared by those that "makeShared" makes.
# shellcheck disable=SC2028 # the \n is Lua's
long_function_lua() {
  echo "local text = {'local function make(i) return function() local s = 0'}
    for k = 1, 1660 do text[#text + 1] = 's = s % 1000 + ' .. k end
    text[#text + 1] = 'return s + i end end return make'
    local make = assert(loadstring(table.concat(text, '\n')))()
    text[1] = 'local total = 0 local function make(i) return function() local s = 0'
    text[#text] = 'total = total + i return s + i, total end end return make'
    local makeShared = assert(loadstring(table.concat(text, '\n')))()"
}

# shared_code_of <what> <save> <lua that fills kept>: saves and loads 3,000 closures of one function of 64 KB
# of code; the save holds the code once, a few hundred KB in all, where each closure with its code makes 190
# MB.
shared_code_of() {
  local size
  save_and_load "$1" "$2" "$(long_function_lua) $3" "#kept .. ' ' .. kept[3000]() - kept[1]()" "3000 2999" bulk
  size=$(save_size "$2")
  [ "$size" -le $((4 << 20)) ] && pass "$1 make a save of $size bytes" ||
    fail "$1 make a save of $size bytes, more than 4 MB"
}

# 3,000 closures of one function of 64 KB, alone and sharing a cell, and made by a load function: each makes a
# save of a few hundred KB, that loads.
shared_code() {
  start_measured_game
  shared_code_of "3,000 closures of one 64 KB function" shared \
    "kept = {} for i = 1, 3000 do kept[i] = make(i) end"
  shared_code_of "3,000 closures of one 64 KB function sharing a cell" shared_cell \
    "kept = {} for i = 1, 3000 do kept[i] = makeShared(i) end"
  save_and_load "3,000 closures of one 64 KB function made by a load function" made_shared \
    "$(long_function_lua) kept = setmetatable({}, {__persist = function() return function()
      local t = {} for i = 1, 3000 do t[i] = make(i) end return t end end})" \
    "#kept .. ' ' .. kept[3000]() - kept[1]()" "3000 2999" bulk
}

# One string of 50 MB, made by a load function.
long_string() {
  start_measured_game
  save_and_load "a string of 50 MB made by a load function" long \
    "kept = setmetatable({}, {__persist = function() return function()
      return {s = string.rep('0123456789', 5242880)} end end})" \
    "#kept.s .. ' ' .. kept.s:sub(-10)" "52428800 0123456789" bulk
}

# A save whose load function makes what the game cannot save again is refused, naming what and where; the game
# is as it was, and saves as before. (A newproxy(true) whose metatable has no __persist is handed on as it is,
# and saved so: save_values.sh.)
unhandable() {
  start_measured_game
  local cases=(
    "proxy|a plain userdata|newproxy()|userdata at held.p"
    "printing|a table whose __persist is a C function|setmetatable({}, {__persist = print})|a table whose __persist is a C function at held.p"
  )
  local entry name what made path refusal before
  for entry in "${cases[@]}"; do
    IFS='|' read -r name what made path <<<"$entry"
    step "$what"
    run_lua "held = setmetatable({}, {__persist = function() return function() return {p = $made} end end})
      game.saveState('$name')"
    poll_running "$game" script saved_game "$name" || abort "$what: no save: $(errors_of code)"
    run_lua "held = nil marker = '$name'"
    measure_load "$name"
    refusal="Error loading state from \"$name.sav\": its script state makes what cannot be handed on to the game: $path"
    if [ "$cost_outcome" = refused ]; then
      grep -qF "$refusal" "$work/code.err" && pass "$what: the load is refused, naming it" ||
        fail "$what: refused for another reason: $(refusal_of "$name")"
    else
      ask "type(held.p)"
      fail "$what: the load passes (held.p is a $reply)"
    fi
    ask "tostring(marker) .. ' ' .. tostring(held)"
    [ "$reply" = "$name nil" ] && pass "$what: the game is as it was" || fail "$what: the globals: $reply"
    find "$work/data" -name after.sav -delete
    before=$(panics "Script state not saved")
    measure_save after
    [ "$(panics "Script state not saved")" = "$before" ] && saved_game after && pass "$what: the game saves" ||
      fail "$what: the game does not save: $(grep "Script state not saved" "$work/code.err" | tail -n 1)"
  done
}

# least_save <what> <save>: saves twice, with a RESULT line each; the lesser cost in $least.
least_save() {
  local time
  least=
  for time in 1 2; do
    measure_save "$2"
    echo "RESULT $1 size=$(save_size "$2") save cpu=$cost_cpu wall=$cost_wall"
    least=$(lesser "$cost_cpu" "$least")
  done
}

# Two tables of 2^15 number keys that a load function builds cheaply: in a table made large first (2^17 other
# keys, then removed), where they spread, while at the size Lua gives a table of 2^15 keys they all fall in
# one chain (Lua 5.1 hashes a number by the sum of its double's two 32-bit words modulo the node count less
# one, made odd: with the high word of 2^52, the low word is the number's own, here a multiple of 32767 plus
# the table's offset; the multiples stay apart modulo 2^17 - 1, a prime).
chained() {
  start_measured_game
  step "saving the load function of the tables"
  run_lua "kept = {big = {}} for i = 1, 10000 do kept.big[i] = string.format('%08d|', i):rep(111) end
    chained = setmetatable({}, {__persist = function() return function()
      local function chain(offset)
        local t = {}
        for i = 1, 2^17 do t[-i] = true end
        for i = 1, 2^17 do t[-i] = nil end
        for m = 0, 2^15 - 1 do t[2^52 + m * 32767 + offset] = m end
        return t
      end
      return {chain(0), chain(1)}
    end end}) game.saveState('chained')"
  poll_running "$game" script saved_game chained || abort "no save: $(errors_of code)"
  run_lua "chained = nil marker = 'running' collectgarbage()"
  least_save "a save of 10 MB of strings" reference
  local reference=$least

  measure_load chained
  echo "RESULT tables whose keys Lua hashes alike size=$(save_size chained) load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
  if [ "$cost_outcome" = refused ]; then
    refusal_of chained | grep -qF "holds a table whose keys would take too long to insert, at" && pass "the load is refused, naming the table" ||
      fail "the load is refused for another reason: $(refusal_of chained)"
  else
    fail "the load passes"
  fi
  ask "tostring(marker) .. ' ' .. #kept.big"
  [ "$reply" = "running 10000" ] && pass "the game's values are as they were" || fail "after the load: $reply"
  least_save "a save after the load" after
  costs_at_most "a save after the load" "$least" 2 "$reference" "a save of the game's values before it"
}

scenario "200,000 and 120,000 small tables with and without load functions" small_tables
scenario "300,000 closures of a long script's function" closures
scenario "3,000 closures of one function of 64 KB of code" shared_code
scenario "a string of 50 MB made by a load function" long_string
scenario "what a load makes that cannot be handed on to the game" unhandable
scenario "tables whose keys Lua hashes alike" chained
finish
