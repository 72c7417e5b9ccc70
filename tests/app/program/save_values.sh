#!/usr/bin/env bash
# Script values through a saved game of the real program: the sample builds a graph of Lua values, saves
# the game and quits; started again, it loads the game and checks that identity and behaviour came back,
# not only the values (closures that shared an upvalue share it still, a table reached twice is one table,
# __persist made its objects), and that the loaded game saves again. A value whose __persist is false is
# refused, and the game goes on.
source "$(dirname "$0")/lib.sh"

cases="$work/cases.lua"
checked="$work/checked"
loaded="$work/loaded"
command="$work/command.lua"

# Each case builds its values into a table of its own (S) before the save and checks them after the load;
# the saved graph lives in the global "saved", the checks come from this file read again.
cat >"$cases" <<'LUA'
cases = {
  {"two functions sharing a counter",
    function(S)
      local n = 0
      S.inc = function() n = n + 1 return n end
      S.get = function() return n end
      S.inc()
    end,
    function(S)
      assert(S.inc() == 2, "inc")
      assert(S.get() == 2, "get sees " .. S.get())
    end},
  {"three groups sharing in overlapping ways",
    function(S)
      local a, b = 0, 0
      S.f1 = function() a = a + 1 end
      S.f2 = function() return a, b end
      S.f3 = function() b = b + 10 end
      S.f1()
      local total = 0
      S.ring = {}
      for i = 1, 5 do
        local mine = 0
        S.ring[i] = {add = function() mine = mine + i total = total + i end,
                     get = function() return mine, total end}
      end
      S.ring[1].add()
      local outer = 0
      local function make()
        local inner = 0
        return function() inner = inner + 1 outer = outer + 1 end, function() return inner, outer end
      end
      S.bump1, S.read1 = make()
      S.bump2, S.read2 = make()
      S.bump1()
    end,
    function(S)
      S.f1() S.f3()
      local a, b = S.f2()
      assert(a == 2 and b == 10, "chain " .. a .. " " .. b)
      S.ring[2].add() S.ring[4].add()
      local m1, t1 = S.ring[1].get()
      local m2, t2 = S.ring[2].get()
      local m4, t4 = S.ring[4].get()
      assert(m1 == 1 and m2 == 2 and m4 == 4, "ring's own cells " .. m1 .. " " .. m2 .. " " .. m4)
      assert(t1 == 7 and t2 == 7 and t4 == 7, "ring's total " .. t1 .. " " .. t2 .. " " .. t4)
      S.bump1() S.bump2()
      local i1, o1 = S.read1()
      local i2, o2 = S.read2()
      assert(i1 == 2 and i2 == 1 and o1 == 3 and o2 == 3, "nested " .. i1 .. " " .. i2 .. " " .. o1 .. " " .. o2)
    end},
  {"a closure sharing with a never-resumed coroutine's function",
    function(S)
      local v = 1
      S.co = coroutine.create(function(k) v = v * k coroutine.yield(v) v = v + 1 return v end)
      S.peek = function() return v end
      S.set = function(x) v = x end
      S.set(2)
    end,
    function(S)
      assert(coroutine.status(S.co) == "suspended", "status")
      local ok, got = coroutine.resume(S.co, 5)
      assert(ok and got == 10 and S.peek() == 10, "first resume " .. tostring(got) .. " " .. S.peek())
      S.set(20)
      local ok2, last = coroutine.resume(S.co)
      assert(ok2 and last == 21 and S.peek() == 21, "second resume " .. tostring(last) .. " " .. S.peek())
    end},
  {"a recursive local function",
    function(S)
      local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
      S.fact = fact
      S.replace = function(g) fact = g end
    end,
    function(S)
      assert(S.fact(5) == 120, "fact(5) " .. S.fact(5))
      S.replace(function() return 100 end)
      assert(S.fact(3) == 300, "the recursion does not go through the shared local: " .. S.fact(3))
    end},
  {"a table reached from two globals",
    function(S) local t = {n = 1} sharedOne, sharedTwo = t, t end,
    function(S)
      assert(rawequal(sharedOne, sharedTwo), "two tables")
      sharedOne.n = 7
      assert(sharedTwo.n == 7, "change not seen")
    end},
  {"a self-cycle",
    function(S) local t = {} t.self = t t[t] = "key" S.t = t end,
    function(S) assert(rawequal(S.t.self, S.t) and S.t[S.t] == "key", "cycle") end},
  {"a metatable with __index to a shared table",
    function(S)
      local base = {greet = "hi"}
      local mt = {__index = base}
      S.a, S.b, S.base = setmetatable({}, mt), setmetatable({}, mt), base
    end,
    function(S)
      assert(S.a.greet == "hi" and rawget(S.a, "greet") == nil, "index")
      assert(rawequal(getmetatable(S.a), getmetatable(S.b)), "two metatables")
      S.base.greet = "yo"
      assert(S.b.greet == "yo", "the base is not shared")
    end},
  {"NaN and -0",
    function(S) local zero = 0 S.nan, S.negativeZero, S.infinity = 0/0, -zero, 1/0 end,
    function(S)
      assert(S.nan ~= S.nan, "NaN")
      assert(1 / S.negativeZero == -1/0 and S.infinity == 1/0, "-0 or infinity")
    end},
  {"strings with NUL bytes",
    function(S) S.s = "a\0b\0\255" end,
    function(S) assert(#S.s == 5 and S.s == "a\0b\0\255" and S.s:byte(4) == 0, "bytes") end},
  {"a 10,000-element list",
    function(S) local t = {} for i = 1, 10000 do t[i] = i * 3 end S.list = t end,
    function(S)
      local sum = 0
      for i = 1, #S.list do sum = sum + S.list[i] end
      assert(#S.list == 10000 and sum == 3 * 10000 * 10001 / 2, "length " .. #S.list .. " sum " .. sum)
    end},
  {"math.floor held in a local",
    function(S) local floor = math.floor S.round = function(x) return floor(x + 0.5) end end,
    function(S)
      assert(S.round(2.6) == 3, "round")
      local _, held = debug.getupvalue(S.round, 1)
      assert(rawequal(held, math.floor), "not the loading state's math.floor")
    end},
  {"a table with a __persist function",
    function(S)
      local t = setmetatable({a = 3}, {__persist = function(t)
        local a = t.a
        return function() return {a = a + 3} end
      end})
      S.t, S.again = t, t
    end,
    function(S)
      assert(S.t.a == 6 and getmetatable(S.t) == nil, "made " .. tostring(S.t.a))
      assert(rawequal(S.t, S.again), "made twice")
    end},
  {"a userdata with a __persist function",
    function(S)
      local u = newproxy(true)
      getmetatable(u).__persist = function(u)
        -- What the load makes is handed on to the game as it is: a later save must take it too.
        return function()
          local p = newproxy(true) getmetatable(p).made = "on load" getmetatable(p).__persist = true return p
        end
      end
      S.u = u
    end,
    function(S) assert(type(S.u) == "userdata" and getmetatable(S.u).made == "on load", "made") end},
  {"persistence's special userdata: a newproxy made again by its maker, whose __persist is a global",
    function(S)
      -- The load function calls the maker, which sees the globals of a fresh state: its metatable's
      -- __persist is nil there.
      local boxboolean
      function booleanpersist(u)
        local b, box = getmetatable(u).value, boxboolean
        return function() return box(b) end
      end
      boxboolean = function(b)
        local u = newproxy(true)
        getmetatable(u).value = b
        getmetatable(u).__persist = booleanpersist
        return u
      end
      S.a, S.b = boxboolean(true), boxboolean(false)
    end,
    function(S)
      assert(type(S.a) == "userdata" and getmetatable(S.a).value == true, "a is " .. tostring(S.a))
      assert(getmetatable(S.b).value == false and getmetatable(S.b) ~= getmetatable(S.a), "b")
    end},
  {"a newproxy userdata with __persist true",
    function(S)
      local p = newproxy(true)
      local mt = getmetatable(p)
      mt.__persist = true
      mt.__index = {hello = "proxy"}
      S.p, S.same, S.kin = p, p, newproxy(p)
    end,
    function(S)
      assert(type(S.p) == "userdata" and S.p.hello == "proxy", "proxy")
      assert(rawequal(S.p, S.same) and not rawequal(S.p, S.kin), "identity")
      assert(rawequal(getmetatable(S.kin), getmetatable(S.p)), "two metatables")
    end},
}

function buildAll()
  saved = {}
  for _, case in ipairs(cases) do
    local S = {}
    case[2](S)
    saved[case[1]] = S
  end
end

function checkAll(iFile)
  local out = io.open(iFile, "w")
  for _, case in ipairs(cases) do
    local ok, message = pcall(case[3], saved[case[1]])
    out:write(ok and "ok " or "FAIL ", case[1], ok and "" or ": " .. tostring(message), "\n")
  end
  out:close()
end
LUA

# The sample with two probes: its on_update runs the file $command once when it is there, and a load writes
# $loaded when it is done.
prepare() {
  use_sample
  local xml="$work/sample/Assets/Application/Application.xml"
  local run="local f = io.open('$command') if f then f:close() os.rename('$command', '$command.run')"
  run="$run dofile('$command.run') end"
  sed -i "s|on_update=\"|on_update=\"$run |" "$xml"
  sed -i "s|on_load_state=\"|on_load_state=\"io.open('$loaded', 'w'):close() |" "$xml"
}

# run_lua <code>: the game runs the code in its next frame; waits until it has taken it.
command_taken() { [ ! -e "$command" ]; }
run_lua() {
  echo "$1" >"$command.new"
  mv "$command.new" "$command"
  poll_running "$game" script command_taken || abort "the game did not run: $1; $(errors_of "$game_name")"
}

saved_game() { find "$work/data" -name "$1.sav" 2>/dev/null | grep -q .; }
has_text() { grep -qF -- "$2" "$1" 2>/dev/null; }
# Each case's line in the checks' file counts as a check; a case missing from it fails.
count_cases() {
  local name line
  while IFS= read -r name; do
    if grep -qFx -- "ok $name" "$checked"; then
      pass "$name"
    else
      line=$(grep -F -- "FAIL $name:" "$checked" | head -n 1)
      line=${line#FAIL }
      fail "${line:-$name: not checked}"
    fi
  done < <(grep -o '^  {"[^"]*"' "$cases" | sed 's/^  {"//;s/"$//')
}

save_quit_load() {
  prepare
  start_game saving
  wait_window "$game" saving
  wait_hall
  step "building the values and saving"
  run_lua "dofile('$cases') buildAll() game.saveState('values')"
  poll_running "$game" script saved_game values && pass "the game is saved" ||
    abort "no saved game: $(errors_of saving)"
  ! grep -q "Panic" "$work/saving.err" && pass "saving reported nothing" || fail "$(errors_of saving)"
  ! grep -q "share the upvalue" "$work/saving.out" && pass "saving warned of no upvalue" ||
    fail "$(grep "share the upvalue" "$work/saving.out" | head -n 3)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || fail "the saving game ended with status $status"

  step "starting again and loading"
  start_game loading
  wait_window "$game" loading
  wait_hall
  run_lua "game.loadState('values')"
  poll_running "$game" script test -e "$loaded" || abort "the game did not load: $(errors_of loading)"
  run_lua "dofile('$cases') checkAll('$checked')"
  poll_running "$game" script test -s "$checked" || abort "no checks ran: $(errors_of loading)"
  count_cases
  ! grep -q "Panic" "$work/loading.err" && pass "loading reported nothing" || fail "$(errors_of loading)"
  step "saving the loaded game again"
  run_lua "game.saveState('again')"
  poll_running "$game" script saved_game again && pass "the loaded game saves again" ||
    fail "no save of the loaded game: $(errors_of loading)"
  ! grep -q "Panic" "$work/loading.err" && pass "saving it reported nothing" || fail "$(errors_of loading)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the loaded game ends with status 0" || fail "close: status $status"
}

refused_save() {
  prepare
  start_game refusing
  wait_window "$game" refusing
  wait_hall
  step "saving a value whose __persist is false"
  run_lua "forbidden = setmetatable({}, {__persist = false}) game.saveState('refused')"
  local message="Script state not saved: a table whose __persist is false at forbidden"
  poll_running "$game" script has_text "$work/refusing.err" "$message" && pass "the save is refused, naming the path" ||
    abort "no refusal: $(errors_of refusing)"
  ! saved_game refused && pass "nothing is saved" || fail "a refused save left a file"
  wait_frames 4
  pass "the game goes on after the refusal"
  step "saving again without it"
  run_lua "forbidden = nil game.saveState('refused')"
  poll_running "$game" script saved_game refused && pass "a later save works" ||
    fail "no later save: $(errors_of refusing)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the game ends with status 0" || fail "close: status $status"
}

scenario "values through a save, a quit and a load" save_quit_load
scenario "a value that refuses to be saved" refused_save
finish
