#!/usr/bin/env bash
# What an author reads when a game goes wrong: a script's error names its file and line, an entry called with
# the wrong arguments names itself as the script called it, a missing application file and an archive packed
# one folder too deep say so, and a script's print stands on a line of its own among the engine's lines, in the
# output file as soon as it is written.
source "$(dirname "$0")/lib.sh"

# The panic texts the game wrote to stderr (VELLOMIRE_PANIC=stderr), in $work/<name>.err.
has_text() { grep -qF -- "$2" "$work/$1.err" 2>/dev/null; }

# A game whose application script, level script and start location's script each define a function that
# fails on its fifth line; the application's on_load calls the first, the level's on_load the second, the
# location's on_setcurrent the third.
script_errors() {
  make_game errors ""
  local assets="$work/errors/Assets"
  mkdir -p "$assets/Levels/Main/Scripts" "$assets/Locations/Room/Scripts"
  sed -i 's|on_load="|on_load="Broken() |' "$assets/Application/Application.xml"
  cat >"$assets/Application/Scripts/first.lua" <<LUA
-- The application's script. Its function fails when on_load calls it.
$(write first)
function Broken()
  local missing = nil
  return missing.field
end
LUA
  cat >"$assets/Levels/Main/level.xml" <<XML
<LEVEL name="Main" start_location="Room" on_load="LevelBroken()">
  <LOCATIONS><LOCATION name="Room"/></LOCATIONS><SCRIPTS><S name="level.lua"/></SCRIPTS>
</LEVEL>
XML
  cat >"$assets/Levels/Main/Scripts/level.lua" <<LUA
-- The level's script. Its function fails when the level has loaded.

function LevelBroken()
  local name = nil
  return name .. '!'
end
LUA
  cat >"$assets/Locations/Room/location.xml" <<XML
<ROOT><LOCATION name="Room" position="512;384" size="1024;768" on_setcurrent="Entered()"><LAYER name="L"/>
</LOCATION><SCRIPTS><S name="room.lua"/></SCRIPTS></ROOT>
XML
  cat >"$assets/Locations/Room/Scripts/room.lua" <<LUA
-- The room's script. Its function fails when the room becomes current.
function Entered()
  $(write entered)
  local count = nil
  return count + 1
end
LUA
  sed -i 's|<CONFIG |<CONFIG start_level="Main" |' "$work/game/config.xml"

  start_game errors
  wait_line "$game" errors "$log" entered load "the room's handler"
  step "reading the panics"
  # The room's panic follows its handler's line to the log.
  poll_running "$game" script has_text errors "Locations/Room/Scripts/room.lua:5: "
  local expected
  for expected in "Application/Scripts/first.lua:5: attempt to index local 'missing'" \
    "Levels/Main/Scripts/level.lua:5: attempt to concatenate local 'name'" \
    "Locations/Room/Scripts/room.lua:5: attempt to perform arithmetic on local 'count'"; do
    has_text errors "$expected" && pass "an error in a function of ${expected%%:*} names its file and line" ||
      fail "no \"$expected\": $(errors_of errors)"
  done
  ! grep -qF '[string "--' "$work/errors.err" && pass "no script is named by its first characters" ||
    fail "a script named by its text: $(grep -F '[string "--' "$work/errors.err")"
}

# Entries called with the wrong number of arguments, each inside pcall; the application script writes each
# message to the log. An entry shared by tables is named as it was called.
argument_errors() {
  make_game arguments ""
  local assets="$work/arguments/Assets"
  cat >"$assets/Application/Scripts/first.lua" <<LUA
local calls = {
  function() object.setPosition(1) end,
  function() gui.getName() end,
  function() layoutWindow.gui.getName(1) end,
  function() cursor.isUseSystemCursor(1) end,
  function() system.isUseSystemCursor(1) end,
  function() cursor.primary.isVisible(1) end,
}
for _, call in ipairs(calls) do
  local ok, message = pcall(call)
  local f = io.open('$log', 'a') f:write(tostring(message), '\n') f:close()
end
$(write first)
LUA
  start_game arguments
  wait_line "$game" arguments "$log" first load "the application script"
  local expected line=2 ok=1
  for expected in "object.setPosition" "gui.getName" "layoutWindow.gui.getName" "cursor.isUseSystemCursor" \
    "system.isUseSystemCursor" "cursor.primary.isVisible"; do
    has_line "$log" "Application/Scripts/first.lua:$line: $expected: Invalid number of arguments" ||
      { ok=0 && fail "$expected is not named: $(grep -F ":$line: " "$log")"; }
    line=$((line + 1))
  done
  [ "$ok" = 1 ] && pass "an argument count error names the table and the entry the script called"
}

# The application file is missing: the start-up ends and the panic names the file.
missing_application() {
  make_game noapp ""
  rm "$work/noapp/Assets/Application/Application.xml"
  start_game noapp
  wait_failure noapp "a game without its application file does not start" "it started"
  has_text noapp "Error loading application data: \"Application/Application.xml\"" &&
    pass "the panic names the missing application file" || fail "the file is not named: $(errors_of noapp)"
}

# Assets.zip made by packing the folder "Assets" itself: every entry sits under "Assets/". The game does not
# start, and says how the archive must be made.
nested_archive() {
  make_game nested ""
  # The folder itself packed, stored, as an archiver does when it is given the folder.
  python3 - "$work/nested" <<'PY' || abort "the archive could not be made"
import os, sys, zipfile
os.chdir(sys.argv[1])
with zipfile.ZipFile("Assets.zip", "w", zipfile.ZIP_STORED) as archive:
    for folder, _, files in os.walk("Assets"):
        archive.write(folder)
        for name in files:
            archive.write(os.path.join(folder, name))
PY
  start_game nested
  wait_failure nested "a game whose archive is packed one folder too deep does not start" "it started"
  has_text nested "$work/nested/Assets.zip: its entries must be named from inside \"Assets/\" (\"Animations/Animations.xml\"), not under an \"Assets/\" folder" &&
    pass "the panic says how the archive's entries must be named" || fail "no word on the archive: $(errors_of nested)"
}

# The engine's console lines and a script's print each stand on a line of their own: the whole output, read
# once the game has ended.
console_lines() {
  make_game console ""
  sed -i "s|on_load=\"|on_load=\"print('printed by on_load') |" "$work/console/Assets/Application/Application.xml"
  start_game console
  wait_window "$game" console
  wait_line "$game" console "$log" load load "on_load"
  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || abort "the game did not end well: status $status: $(errors_of console)"
  local out="$work/console.out"
  has_line "$out" "printed by on_load" && has_line "$out" "Sound thread stopped" &&
    pass "a script's print and the engine's lines are lines of their own" ||
    fail "a line is glued to another: $(cat "$out")"
  ! grep -q '^$' "$out" && pass "no empty lines" || fail "empty lines in the output: $(cat -A "$out")"
  [ "$(tail -c 1 "$out" | od -An -tx1 | tr -d ' ')" = 0a ] &&
    pass "the last line ends with its line feed" || fail "the last line has no line feed"
}

# Each console line reaches the output file as it is written: a script's print that no engine line follows
# is in the file while the game runs, with the engine's lines before it, and both stay there when the game is
# killed.
console_written_at_once() {
  make_game written ""
  local assets="$work/written/Assets"
  sed -i 's|<APPLICATION |<APPLICATION on_update="CountFrame()" |' "$assets/Application/Application.xml"
  cat >>"$assets/Application/Scripts/first.lua" <<LUA
-- The thirtieth frame prints a line, which no line of the engine follows.
local frames = 0
function CountFrame()
  frames = frames + 1
  if frames == 30 then
    print('printed at frame 30')
    $(write printed)
  end
end
LUA
  start_game written
  wait_window "$game" written
  wait_line "$game" written "$log" printed frame "the print at frame 30"
  local out="$work/written.out"
  poll_running "$game" script has_line "$out" "printed at frame 30" &&
    pass "a script's print is in the output file while the game runs" ||
    fail "the print is not in the file while the game runs: $(cat "$out")"
  step "killing the game"
  kill -KILL "$game"
  wait_exit "$game"
  has_line "$out" "printed at frame 30" && has_line "$out" "Window created" &&
    pass "the print and the engine's lines stay in the file when the game is killed" ||
    fail "lines lost at the kill: $(cat "$out")"
}

# A long value and a name holding a line feed keep a message readable: a script's error value of 10 MB gives
# a panic line of some 2,000 bytes that says how much was left out, and a name holding a line feed stays on
# its line, the line feed written "\n", in a console line.
long_value_and_odd_name() {
  make_game odd ""
  sed -i "s|on_load=\"|on_load=\"level.load('odd\\\\nname') error(string.rep('x', 10 * 1024 * 1024)) |" \
    "$work/odd/Assets/Application/Application.xml"
  start_game odd
  wait_window "$game" odd
  step "waiting for the panic"
  poll_running "$game" script has_text odd "Application.xml on_load:1: xxx" || abort "no panic: $(errors_of odd | cut -c 1-300)"
  local longest
  longest=$(awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }' "$work/odd.err")
  [ "$longest" -le 2100 ] && grep -qE '^\[Panic[^]]*\] .*x{1000} \.\.\. \([0-9]+ more bytes left out\)$' "$work/odd.err" &&
    pass "a 10 MB error value gives a panic line of $longest bytes with a note of what was left out" ||
    fail "the panic's longest line has $longest bytes: $(cut -c 1-200 "$work/odd.err" | tail -n 5)"
  poll_running "$game" script grep -qxF 'Level "Levels/odd\nname" not loaded: no folder "Levels/odd\nname"' "$work/odd.out" &&
    pass "a level name holding a line feed stays on the console line" ||
    fail "the console line of the level: $(grep -A1 'odd' "$work/odd.out")"
}

# A script file named with a line feed that is not there: the panic names it on one line.
odd_script_name() {
  make_game oddscript ""
  sed -i 's|<S name="first.lua"/>|<S name="first.lua"/><S name="gone\&#10;away.lua"/>|' \
    "$work/oddscript/Assets/Application/Application.xml"
  grep -qF 'gone&#10;away' "$work/oddscript/Assets/Application/Application.xml" || abort "the script was not listed"
  start_game oddscript
  step "waiting for the panic"
  poll_running "$game" load has_text oddscript "away.lua file: " || abort "no panic: $(errors_of oddscript)"
  grep -qE '^\[Panic[^]]*\] Error in gone\\naway\.lua file: no such file$' "$work/oddscript.err" &&
    pass "the panic names the script on one line" || fail "the panic: $(errors_of oddscript)"
}

scenario "a script's error names its file" script_errors
scenario "an argument error names its entry" argument_errors
scenario "a missing application file" missing_application
scenario "an archive packed one folder too deep" nested_archive
scenario "the console's lines" console_lines
scenario "the console's lines reach the file at once" console_written_at_once
scenario "a long value and a name holding a line feed" long_value_and_odd_name
scenario "a script named with a line feed" odd_script_name
finish
