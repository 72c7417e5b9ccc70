#!/usr/bin/env bash
# The crash report of the game executable itself: a fatal signal that strikes inside an engine function
# leaves "Dump.txt" and "Dump.dmp" in the player's personal folder, and the report names that function.
# The game has no way to crash on purpose, so a debugger attached to the running sample stops it in the
# renderer's present and hands it the signal there, as a fault at that spot would.
source "$(dirname "$0")/lib.sh"

personal="$work/data/VellomireSample"

# crash_in <function>: attaches to $game, waits in the function and delivers SIGSEGV there; the game's own
# handler then runs and ends it.
crash_in() {
  timeout "$(wall_limit load)" gdb -nx -q -batch -p "$game" \
    -ex 'handle SIGSEGV nostop noprint pass' -ex "break $1" -ex continue -ex delete -ex 'signal SIGSEGV' \
    >"$work/gdb.log" 2>&1
}

crash_names_function() {
  command -v gdb >/dev/null || abort "gdb is missing (tools/install-deps.sh installs it)"
  use_sample
  start_game crash
  wait_window "$game" crash
  wait_frames 2
  step "crashing the game in CRenderer::Present"
  crash_in CRenderer::Present
  wait_exit "$game"
  [ "$status" = 139 ] && pass "the game ends by the signal" ||
    abort "status $status after the signal: $(tail -n 5 "$work/gdb.log") $(errors_of crash)"

  local report="$personal/Dump.txt"
  [ -f "$report" ] || abort "no Dump.txt in the personal folder: $(ls "$personal" 2>&1)"
  head -n 1 "$report" | grep -qx "Exception type: 'Access violation' " &&
    pass "Dump.txt names the exception" || fail "Dump.txt: $(cat "$report")"
  grep -qx "function: '_ZN9CRenderer7PresentEv'" "$report" &&
    pass "Dump.txt names the engine function the signal struck in" || fail "Dump.txt: $(cat "$report")"
  grep -q "function: '_ZN9CRenderer7PresentEv'" "$work/crash.err" &&
    pass "the report on stderr names it too" || fail "stderr: $(errors_of crash)"
  [ "$(head -c 8 "$personal/Dump.dmp" 2>/dev/null)" = VMCRASH1 ] && pass "Dump.dmp is written" ||
    fail "Dump.dmp: $(ls -l "$personal" 2>&1)"
}

scenario "a crash in an engine function" crash_names_function
finish
