#!/usr/bin/env bash
# Saves and loads that the game's own code takes part in (on_save_state, __persist and the functions it
# gives): whatever that code does, the program neither crashes nor hangs, refuses what it cannot do with the
# reason and the place, and goes on with the game as it was.
source "$(dirname "$0")/lib.sh"

# A Lua 5.1 chunk of this build (little-endian, 4-byte int, 8-byte size_t) without its debug information,
# as luac -s leaves it: strip <chunk> <stripped chunk>.
strip_chunk() {
  python3 - "$@" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
out, at = bytearray(data[:12]), 12
def take(n):
    global at
    at += n
    return data[at - n:at]
def count(): return struct.unpack('<i', take(4))[0]
def string(): return take(struct.unpack('<Q', take(8))[0])
def function():
    string()
    out.extend(struct.pack('<Q', 0) + take(12))
    n = count(); out.extend(struct.pack('<i', n) + take(4 * n))
    n = count(); out.extend(struct.pack('<i', n))
    for _ in range(n):
        kind = take(1)[0]
        out.append(kind)
        if kind == 1: out.extend(take(1))
        elif kind == 3: out.extend(take(8))
        elif kind == 4: text = string(); out.extend(struct.pack('<Q', len(text)) + text)
    n = count(); out.extend(struct.pack('<i', n))
    for _ in range(n): function()
    take(4 * count())
    for _ in range(count()): string(); take(8)
    for _ in range(count()): string()
    out.extend(bytes(12))
function()
open(sys.argv[2], 'wb').write(out)
PY
}

code_during_saves() {
  prepare_game
  start_game code
  wait_window "$game" code

  step "loading a slot that does not exist"
  run_to_panic 'Error loading state from file "nothere.sav": no such file' \
    "game.loadState('nothere')" &&
    pass "the load of a missing slot names the file" || fail "no message names it: $(errors_of code)"

  step "saving values whose __persist keeps adding more"
  run_to_panic "Script state not saved: a __persist function that keeps adding values to save at holder[4]" \
    "local mt = {} mt.__persist = function() holder[#holder + 1] = setmetatable({}, mt)
    return function() return {} end end holder = {setmetatable({}, mt)} game.saveState('grown')" &&
    pass "the save that keeps growing ends, naming where" || abort "the save did not end: $(errors_of code)"
  wait_frames 4
  ! saved_game grown && pass "and writes nothing" || fail "a refused save left a file"

  step "saving a global that __persist sets to what cannot be saved"
  run_to_panic "Script state not saved: userdata at opened" \
    "holder = nil late = setmetatable({}, {__persist = function() opened = io.stdout
    return function() return {} end end}) game.saveState('late')" &&
    pass "a global __persist sets is saved as it left it, and refused" || fail "not refused: $(errors_of code)"
  ! saved_game late || fail "a refused save left a file"

  step "saving stripped code"
  run_lua "late, opened = nil, nil local f = io.open('$work/script.luac', 'wb')
    f:write(string.dump(assert(loadstring('local n = 0 function counter() n = n + 1 return n end ' ..
      'function twice(x) return 2 * x end')))) f:close()"
  poll_running "$game" script test -s "$work/script.luac" || abort "no bytecode: $(errors_of code)"
  strip_chunk "$work/script.luac" "$work/stripped.luac" || abort "the bytecode does not strip"
  run_to_panic "Script state not saved: a function of stripped code that has upvalues at counter" \
    "assert(loadfile('$work/stripped.luac'))() counter() game.saveState('stripped')" &&
    pass "a stripped function with upvalues is refused by name" || fail "not refused: $(errors_of code)"
  run_lua "counter = nil game.saveState('stripped')"
  poll_running "$game" script saved_game stripped && pass "stripped functions without upvalues are saved" ||
    fail "no save: $(errors_of code)"

  step "loading a made table key that is nil"
  run_lua "local k = setmetatable({}, {__persist = function() return function() return nil end end})
    keyed = {[k] = 1} for i = 1, 20 do keyed['k' .. i] = i end game.saveState('keyed')"
  poll_running "$game" script saved_game keyed || abort "no save with the made key: $(errors_of code)"
  run_to_panic 'a value made on load for a table key is nil or NaN); nothing was changed' \
    "keyed = nil marker = 'running' game.loadState('keyed')" &&
    pass "the load is refused" || fail "not refused: $(errors_of code)"
  ask "marker .. ' ' .. tostring(rawget(_G, 'k1')) .. ' ' .. tostring(rawget(_G, 1))"
  [ "$reply" = "running nil nil" ] && pass "and its pairs are no globals" || fail "the globals: $reply"

  step "loading a save whose code removes the player's other save and writes a file"
  run_lua "game.saveState('other')"
  poll_running "$game" script saved_game other || abort "no other save: $(errors_of code)"
  local other
  other=$(find "$work/data" -name other.sav | head -n 1)
  run_lua "crafted = setmetatable({}, {__persist = function() return function()
    pcall(os.remove, '$other')
    pcall(function() local f = io.open('$work/written', 'w') f:write('x') f:close() end)
    while true do pcall(os.remove, '$other') end end end}) game.saveState('crafted')"
  poll_running "$game" script saved_game crafted || abort "no crafted save: $(errors_of code)"
  run_to_panic 'Error loading state from "crafted.sav": its script state calls os.remove while it makes crafted; nothing was changed' \
    "crafted = nil marker = 'after the crafted save' game.loadState('crafted')" &&
    pass "the load is refused, naming the call and the value" || fail "not refused: $(errors_of code)"
  [ ! -e "$work/written" ] && pass "no file is written" || fail "its code wrote a file"
  [ -e "$other" ] && pass "the player's other save is still there" || fail "its code removed the other save"
  ask "marker"
  [ "$reply" = "after the crafted save" ] && pass "the game plays on as it was" || fail "marker is $reply"
  run_lua "marker = nil game.loadState('other')"
  ask "tostring(marker) .. ' ' .. tostring(crafted)"
  [ "$reply" = "running nil" ] && pass "and loads the other save" || fail "after loading the other save: $reply"

  step "deleting the player from on_save_state"
  run_to_panic "Profile does not exists" \
    "game.setOnSaveState('profile.delete(profile.getCurrent())') game.saveState('deleted')" &&
    pass "a save whose player its handler deleted is not written" || abort "no message: $(errors_of code)"
  step "deleting the player from a __persist function"
  run_to_panic "Profile does not exists" \
    "game.setOnSaveState('') profile.create('Q') profile.setCurrent('Q') box = setmetatable({},
    {__persist = function() profile.delete(profile.getCurrent()) return function() return {} end end})
    game.saveState('deleted')" && pass "nor one whose __persist function deleted it" ||
    abort "no message: $(errors_of code)"
  wait_frames 4
  ! saved_game deleted && pass "no file is written for the deleted players" || fail "a save was written"
  ! grep -q "AddressSanitizer" "$work/code.err" && pass "nothing freed is used" || fail "$(errors_of code)"

  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the game ends with status 0" || fail "close: status $status"
}

# The sample, with the runner: a save whose __persist gave a function that loads a level.
save_that_loads_a_level() {
  use_sample
  sed -i "s|on_update=\"|on_update=\"$(runner) |" "$work/sample/Assets/Application/Application.xml"
  start_game sample
  wait_window "$game" sample
  wait_hall
  step "saving a value whose function loads a level"
  run_lua "box = setmetatable({}, {__persist = function()
    return function() level.load('Main') return {} end end}) game.saveState('code')"
  poll_running "$game" script saved_game code || abort "no save: $(errors_of sample)"
  run_lua "box = nil marker = 'running'"
  wait_frames 4
  snap || abort "no screenshot"
  cp "$shot" "$work/before.ppm"

  step "loading it"
  local refusal='Error loading state from "code.sav": its script state calls level.load while it makes box'
  run_to_panic "$refusal; nothing was changed" "game.loadState('code')" &&
    pass "the load is refused, naming the call" || abort "not refused: $(errors_of sample)"
  wait_frames 4
  snap && [ "$(differing "$work/before.ppm" "$shot" 1024x300+0+0)" = 0 ] &&
    pass "the hall is as it was" || fail "the screen changed"
  ask "marker"
  [ "$reply" = running ] && pass "the globals are as they were" || fail "marker is $reply"

  step "saving after the refusal"
  run_lua "game.saveState('after')"
  poll_running "$game" script saved_game after && pass "the game saves as before" ||
    fail "no save after the refusal"
  wait_frames 4
  ! grep -q "Error saving state\|Serialization error" "$work/sample.err" && pass "saving reported nothing" ||
    fail "$(errors_of sample)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the sample ends with status 0" || fail "close: status $status"
}

scenario "the game's code during saves and loads" code_during_saves
scenario "a save whose own code loads a level" save_that_loads_a_level
finish
