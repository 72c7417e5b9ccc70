#!/usr/bin/env bash
# Saved games crafted to harm whoever loads them, as a player might be handed one: made by the game's own
# saveState, then edited byte by byte (savefile.py) where the game cannot write them. Each is refused with its
# reason, in bounded time; the program neither crashes nor runs the save's code past the load's rules, and the
# game, its files and its player's other saves are as they were.
source "$(dirname "$0")/lib.sh"

editor="$program_dir/savefile.py"
save_path() { find "$work/data" -name "$1.sav" 2>/dev/null | head -n 1; }
# make_save <name> <lua>: the game runs the Lua, which sets up the values, then saves as <name>.
make_save() {
  run_lua "$2 game.saveState('$1')"
  poll_running "$game" script saved_game "$1" || abort "no save $1: $(errors_of "$game_name")"
}
# edit_save <name> <savefile.py command> <global> [argument]
edit_save() { python3 "$editor" "$(save_path "$1")" "${@:2}" || abort "$1 could not be edited"; }
# refused <name> <reason>: the load of <name> ends with its refusal, nothing changed; true when it did.
refused() {
  run_to_panic "Error loading state from \"$1.sav\": $2" "marker = 'running' game.loadState('$1')"
}
# plays_on: the game goes on with its own state, its player's other save untouched.
plays_on() {
  ask "marker"
  [ "$reply" = running ] && pass "$1: the game plays on as it was" || fail "$1: marker is $reply"
  [ -e "$other" ] && pass "$1: the player's other save is there" || fail "$1: the other save was removed"
}

# The game's window is closed; it ends with status 0.
ends_cleanly() {
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the game ends with status 0" || fail "close: status $status"
}

start_code_game() {
  rm -rf "$work/data"
  prepare_game
  start_game code
  wait_window "$game" code
  make_save other "marker = 'other'"
  other=$(save_path other)
}

# An error handler of the save's code runs under the rules of the rest of its code.
handlers() {
  start_code_game
  step "a handler that writes a file and removes the other save"
  make_save handled "handled = setmetatable({}, {__persist = function() return function()
    xpcall(os.remove, function(m) local f = io.open('$work/written', 'w') f:write('x') f:close()
      os.remove('$other') return m end) return {} end end})"
  refused handled "its script state calls os.remove while it makes handled; nothing was changed" &&
    pass "the load is refused, naming the call" || fail "not refused: $(errors_of code)"
  [ ! -e "$work/written" ] && pass "the handler wrote no file" || fail "the handler wrote a file"
  plays_on "after the handler"

  step "a handler that never ends"
  make_save looping "handled = nil looping = setmetatable({}, {__persist = function() return function()
    xpcall(os.remove, function() while true do end end) return {} end end})"
  refused looping "its script state calls os.remove while it makes looping; nothing was changed" &&
    pass "the load is refused at once" || fail "not refused: $(errors_of code)"
  plays_on "after the looping handler"
  ends_cleanly
}

# A saved userdata takes no metatable of the game's libraries: no forged file handle.
forged_handle() {
  start_code_game
  step "a userdata whose metatable a load function takes from io.stdout"
  make_save forged "local mt = setmetatable({__persist = true}, {__persist = function() return function()
    return getmetatable(io.stdout) end end}) forged = newproxy(false) debug.setmetatable(forged, mt)"
  refused forged "its script state record is cut short or damaged (Script state not loaded: a userdata whose metatable is not its own at forged)" &&
    pass "the load is refused" || fail "not refused: $(errors_of code)"
  run_lua "forged = nil collectgarbage()"
  plays_on "after the forged handle"
  ends_cleanly
}

# refused_edits <case>...: each case, "<save>|<savefile.py edit>|<global>|<what>|<the Lua that makes the
# global>[|<a Lua expression telling what the edited code does, shown when the load is not refused>]", is
# saved, edited and refused as damaged function code.
refused_edits() {
  local damaged='its script state record is cut short or damaged (Script state not loaded: damaged function code'
  local entry name edit global what lua tells
  for entry in "$@"; do
    IFS='|' read -r name edit global what lua tells <<<"$entry"
    step "$what"
    make_save "$name" "$lua"
    edit_save "$name" "$edit" "$global"
    if refused "$name" "$damaged"; then
      pass "$what: refused"
    else
      [ -z "$tells" ] || ask "$tells"
      fail "$what: not refused${tells:+ (the code gives $reply)}: $(errors_of code)"
    fi
  done
}

# Function code the compiler cannot make: debug names that are missing or empty, a loop without its check.
crafted_code() {
  start_code_game
  local cases=(
    "names|empty-upvalue-name|named|an empty upvalue name in a function whose upvalue is made on load|local made = setmetatable({}, {__persist = function() return function() return {} end end}) function named() return made end"
    "fewer|fewer-upvalue-names|outer|a nested function with fewer upvalue names than upvalues|named = nil function outer() local a, b = 1, 2 return function() return a + b end end"
    "locals|empty-local-name|localed|an empty local name|outer = nil function localed() local t = nil return t.x end"
    "leak|forprep-to-jmp|probe|a numeric for entered past its check|localed = nil function probe(t) local r = 'none' for i = t, -1, 0 do r = i break end return r end"
  )
  refused_edits "${cases[@]}"
  ask "type(probe)"
  [ "$reply" = function ] && pass "the game keeps its own probe" || fail "probe is $reply"
  plays_on "after the crafted code"
  ends_cleanly
}

# A called function's frame lies over its caller's registers above the call: no upvalue the caller made may
# stay open there, or a closure it passes down writes the callee's registers, the counter of an ordinary
# numeric for among them.
open_under_frames() {
  start_code_game
  # Each callee's loop runs again only when its counter is no number (its step is 0); seen is what it read.
  local callee='function callee(set) local r for i = 1, 0, 0 do if r then r = i break end r = true set() end seen = r end'
  local iterator='function iterator(s, n) if not s.set then return 1 end local r = false for i = 1, 0, 0 do if r then r = i break end r = true s.set() end seen = r end'
  local cases=(
    "called|call-a-to-zero|framed|a call whose callee's frame lies over a local a closure keeps open|$callee function framed(f) local set, r local x = 0 set = function() x = {} end f(set) end|(function() seen = nil framed(callee) return seen end)()"
    "iterated|close-to-jmp|looping|a generic for whose body leaves a local open under its iterator's frame|callee, framed = nil $iterator function looping(iter) local s = {} for k, v in iter, s do local a, b, c = 0, 0, 0 s.set = function() c = {} end end end|(function() seen = nil looping(iterator) return seen end)()"
  )
  refused_edits "${cases[@]}"
  ask "(function() seen = nil looping(iterator) return seen end)()"
  [ "$reply" = 1 ] && pass "the game's own loop reads its counter" || fail "the game's own loop read $reply"
  plays_on "after the open upvalues"
  ends_cleanly
}

# What a load makes and does not keep runs no finalizer; what it keeps has its finalizer as the game's own.
finalizers() {
  start_code_game
  step "a load function that drops a proxy whose finalizer removes the other save"
  make_save dropped "dropped = setmetatable({}, {__persist = function() return function()
    getmetatable(newproxy(true)).__gc = function() os.remove('$other') end
    local kept = newproxy(true) getmetatable(kept).__persist = true getmetatable(kept).__gc = function()
      local f = io.open('$work/finalized', 'w') f:write('x') f:close() end
    return {kept = kept} end end})"
  run_lua "dropped = nil game.loadState('dropped')"
  ask "type(dropped.kept)"
  [ "$reply" = userdata ] && pass "the save loads" || fail "dropped.kept is $reply: $(errors_of code)"
  run_lua "collectgarbage() collectgarbage()"
  [ -e "$other" ] && pass "the dropped proxy's finalizer does not run" || fail "it removed the other save"
  run_lua "dropped = nil collectgarbage() collectgarbage()"
  poll_running "$game" script test -e "$work/finalized" && pass "a kept proxy's finalizer runs when the game drops it" ||
    fail "the kept proxy was not finalized"

  step "a saved userdata with a finalizer whose only holder was edited away"
  make_save held "local u = newproxy(true) local mt = getmetatable(u) mt.__persist = true
    mt.__gc = function() os.remove('$other') end holder = {[u] = true}"
  run_lua "getmetatable(next(holder)).__gc = nil"
  edit_save held nil-value holder
  run_lua "holder = nil game.loadState('held')"
  ask "tostring(next(holder))"
  [ "$reply" = nil ] && pass "the save loads without its key" || fail "holder's key is $reply: $(errors_of code)"
  run_lua "collectgarbage() collectgarbage()"
  wait_frames 4
  [ -e "$other" ] && pass "the edited-away userdata's finalizer does not run" || fail "it removed the other save"
  ends_cleanly
}

# refused_soon <name> <reason>: the load of <name> is refused with the reason, long before what the save
# would hold the game without its bounds (minutes): within the refusal's deadline in work, the processor time
# of the game and its check, which a busy machine does not stretch as it does the wall clock.
refused_soon() {
  local start=$(now_us) before cost took
  tree_work "$game"
  before=$tree_ticks
  refused "$1" "$2" || { fail "$1 not refused: $(errors_of code)"; return; }
  tree_work "$game"
  cost=$(seconds_of $((tree_ticks - before))) took=$((($(now_us) - start) / 1000000))
  at_most "$cost" 1 "$(deadline refusal)" && pass "$1 is refused after $cost s of processor time ($took s)" ||
    fail "$1 took $cost s of processor time ($took s)"
}

# loads_soon <name> <expression>: the load of <name> passes, giving true for the Lua expression, within the
# refusal's deadline in work, the processor time of the game and its check.
loads_soon() {
  local before cost
  tree_work "$game"
  before=$tree_ticks
  run_lua "game.loadState('$1')"
  ask "$2"
  [ "$reply" = true ] || { fail "$1 does not load: $reply $(errors_of code | tail -n 1)"; return; }
  tree_work "$game"
  cost=$(seconds_of $((tree_ticks - before)))
  at_most "$cost" 1 "$(deadline refusal)" && pass "$1 loads after $cost s of processor time" ||
    fail "$1 took $cost s of processor time"
}

# Work done inside one call, or by the loader itself, ends within the load's bound.
time_bound() {
  start_code_game
  step "sorting copies of a long string"
  make_save sorted "sorted = setmetatable({}, {__persist = function() local s = string.rep('x', 2^20)
    return function() local t = {} for i = 1, 3000 do t[i] = s end table.sort(t) return t end end})"
  refused_soon sorted "its script state sorts more than 2000 values without a comparison function while it makes sorted; nothing was changed"

  step "repeating an empty string"
  make_save repeated "sorted = nil repeated = setmetatable({}, {__persist = function() return function()
    return {string.rep('', 2^31 - 1)} end end})"
  refused_soon repeated "its script state asks string.rep for more than 256 MB while it makes repeated; nothing was changed"

  step "moving the values of a table whose length is half a billion"
  make_save moved "repeated = nil moved = setmetatable({}, {__persist = function() return function()
    local t = {$(for p in $(seq 0 29); do echo -n "[$((1 << p))] = 1, "; done)} table.insert(t, 1, 'x') return t end end})"
  refused_soon moved "its script state moves more than 4194304 values in one table.insert while it makes moved; nothing was changed"

  # Lua would read the text again with each function's code, 80 GB in all: the loader loads the functions of
  # one text together, so that Lua reads it once, as it did when it compiled the text, and they load soon.
  step "twenty thousand functions sharing one long text"
  make_save shared "moved = nil local text = {} for i = 1, 20000 do text[i] = 'fns[' .. i .. '] = function() return ' .. i .. ' end' end
    fns = {} assert(loadstring(table.concat(text, '\n'), '=fns'))()"
  edit_save shared grow-source fns $((4 << 20))
  loads_soon shared "fns[20000]() == 20000 and #debug.getinfo(fns[1]).source > 4194304"
  run_lua "marker = 'running'"
  plays_on "after the long loads"
  ends_cleanly
}

# The processor seconds the game and the programs it has waited for (its save checks) have used so far.
work_of() { awk '{ printf "%.2f", ($14 + $15 + $16 + $17) / 100 }' "/proc/$1/stat"; }
# refused_at_bound <name> <reason>: the load of <name> is refused, its reason starting with <reason> and
# naming the bound; the work the refusal cost is the bound's, however long one step of the save would take.
refused_at_bound() {
  local before after
  before=$(work_of "$game")
  run_lua "marker = 'running' game.loadState('$1')"
  poll_running "$game" refusal panicked_more "Error loading state from \"$1.sav\": $2" 0 ||
    { fail "$1 not refused: $(errors_of code)"; return; }
  after=$(work_of "$game")
  grep -F "Error loading state from \"$1.sav\"" "$work/code.err" | grep -q "more than 5 seconds of processor time" &&
    pass "$1 is refused at its bound" || fail "$1: $(grep -F "$1.sav" "$work/code.err" | tail -n 1)"
  awk -v a="$after" -v b="$before" 'BEGIN { exit !(a - b < 8) }' &&
    pass "$1 cost $before -> $after s of work" || fail "$1 cost $before -> $after s of work"
}

# One step of a load, however much it costs (an instruction that scans a table), holds the game no longer than
# the load's bound; a table whose keys Lua hashes alike, whose inserts would cost hours, is refused before
# its pairs are read.
one_step() {
  start_code_game
  step "number keys in one bucket"
  make_save collide "collide = {} for j = 0, 65535 do collide[2^52 + j] = true end"
  edit_save collide collide-keys collide
  refused_soon collide "its script state holds a table whose keys would take too long to insert, at collide; nothing was changed"

  step "a length that scans its table, a thousand times a loop"
  make_save scanning "collide = nil scanning = setmetatable({}, {__persist = function() return function()
    local t = {} local j = 2^21 + 1 while j < 2^31 do t[j] = true j = j * 2 end
    for i = 1, 2^21 do t[i] = true end
    local n = 0 while true do $(for i in $(seq 1000); do echo -n "n = #t "; done) end end end})"
  refused_at_bound scanning "its script state"
  plays_on "after the long steps"
  ends_cleanly
}

# The processor seconds the game itself has used so far; whether it is loading: its check process runs, or it
# has worked for a tenth of a second since <work>.
own_work_of() { awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$1/stat"; }
loading() {
  pgrep -P "$1" >/dev/null || awk -v a="$(own_work_of "$1")" -v b="$2" 'BEGIN { exit !(a - b >= 0.1) }'
}

# A player's own large save loads however long the game is stopped while it loads: the bound counts work.
stopped_load() {
  start_code_game
  step "a large save"
  make_save large "large = {} for i = 1, 80000 do large[i] = {i = i, text = string.format('%08d', i):rep(25)} end"
  run_lua "large = nil marker = 'running'"
  step "a load stopped for longer than its bound"
  local before
  before=$(own_work_of "$game")
  run_lua "game.loadState('large')"
  poll_running "$game" script loading "$game" "$before" || abort "no load seen: $(errors_of code)"
  kill -STOP "$game"
  pkill -STOP -P "$game"
  # The stop itself is what is measured: longer than the load's bound.
  sleep 7
  pkill -CONT -P "$game"
  kill -CONT "$game"
  ask "type(large) == 'table' and #large .. ' ' .. large[80000].text:sub(-8)"
  [ "$reply" = "80000 00080000" ] && pass "the save loads" || fail "large is $reply: $(errors_of code)"
  ! grep -q "Error loading state" "$work/code.err" && pass "no refusal" || fail "$(grep "Error loading" "$work/code.err")"
  ends_cleanly
}

# The save's code draws from a generator of its own; what it raises is named as its error.
random_and_errors() {
  start_code_game
  step "a refused load whose code draws random numbers"
  run_lua "math.randomseed(42) first = math.random(1000000)"
  ask "first"
  local first=$reply
  make_save drawn "drawn = setmetatable({}, {__persist = function() return function()
    for i = 1, 10 do math.random() end os.time() return {} end end})"
  run_lua "math.randomseed(42)"
  refused drawn "its script state calls os.time while it makes drawn; nothing was changed" ||
    fail "not refused: $(errors_of code)"
  ask "math.random(1000000)"
  [ "$reply" = "$first" ] && pass "the game's random numbers are where they were" || fail "drew $reply, not $first"

  step "a passed load whose code draws random numbers"
  make_save drawing "drawn = nil drawing = setmetatable({}, {__persist = function() return function()
    for i = 1, 10 do math.random() end return {} end end})"
  run_lua "math.randomseed(42) game.loadState('drawing')"
  ask "math.random(1000000)"
  [ "$reply" = "$first" ] && pass "a load moves them neither" || fail "drew $reply, not $first"

  step "a load function that calls a game function"
  make_save calling "drawing = nil function helper() return {} end
    calling = setmetatable({}, {__persist = function() return function() return helper() end end})"
  refused calling "its script state raises an error while it makes calling: \"$work/command.lua.run:2: attempt to call global 'helper' (a nil value)\"; nothing was changed" &&
    pass "the code's error is named as its own" || fail "not named: $(errors_of code)"
  ends_cleanly
}

scenario "error handlers of a save's code" handlers
scenario "a forged file handle" forged_handle
scenario "function code the compiler cannot make" crafted_code
scenario "upvalues left open under a called function's frame" open_under_frames
scenario "finalizers of what a load makes" finalizers
scenario "time bounds of a load" time_bound
scenario "one step of a load" one_step
scenario "a load stopped for longer than its bound" stopped_load
scenario "random numbers and errors of a save's code" random_and_errors
finish
