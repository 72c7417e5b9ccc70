#!/usr/bin/env bash
# What an author reads when a game goes wrong: a script's error names its file and line, an entry called with
# the wrong arguments names itself as the script called it, a missing application file and an archive packed
# one folder too deep say so, and a script's print stands on a line of its own among the engine's lines.
source "$(dirname "$0")/lib.sh"

# The panic texts the game wrote to stderr (VELLOMIRE_PANIC=stderr), in $work/<name>.err.
has_text() { grep -qF -- "$2" "$work/$1.err" 2>/dev/null; }

# The engine's console lines and a script's print each stand on a line of their own: the whole output, read
# once the game has ended (a print waits in the output's buffer for the engine's next line).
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

scenario "the console's lines" console_lines
finish
