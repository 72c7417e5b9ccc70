#!/usr/bin/env bash
# Start-up and ending of the game executable: the application scripts run in their listed order, then
# on_load; closing the window quits in order; an on_exit that runs keeps the game running; a second copy
# leaves at once; SIGTERM ends the game in order.
source "$(dirname "$0")/lib.sh"

# The scripts run in their listed order, then on_load; a close with an empty on_exit quits in order.
closing() {
  make_game closing ""
  start_game closing
  wait_line "$game" closing "$log" load load "the closing game's on_load"
  [ "$(tr '\n' ' ' <"$log")" = "second first load " ] && pass "scripts in order, then on_load" ||
    fail "start-up order: $(tr '\n' ' ' <"$log")"
  wait_window "$game" closing
  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing quits with status 0" || abort "close: status $status"
  has_line "$log" finish && pass "on_finish after the close" || fail "no on_finish after the close"
}

# An on_exit that runs without error keeps the game running; a second copy leaves at once; SIGTERM ends
# the first in order.
vetoing() {
  make_game vetoing "$(write exit)"
  start_game vetoing
  local first=$game
  wait_line "$first" vetoing "$log" load load "the vetoing game's on_load"

  step "starting a second copy"
  start_game second
  wait_exit "$game"
  [ "$status" = 0 ] && pass "a second copy ends with status 0" || fail "second copy: status $status"
  grep -q "Another copy of game already running" "$work/second.err" &&
    pass "a second copy says another copy runs" || fail "second copy message: $(errors_of second)"
  [ "$(grep -c . "$log")" = 3 ] || fail "the second copy ran scripts"

  game=$first
  game_name=vetoing
  wait_window "$first" vetoing
  step "closing the window"
  close_window "$window"
  wait_line "$first" vetoing "$log" exit script "on_exit after the close"
  # Still running is shown by the game taking a second close: its on_exit runs again.
  step "closing the window a second time"
  close_window "$window"
  poll_running "$first" script eval '[ "$(count_lines "$log" exit)" = 2 ]' && ! is_gone "$first" &&
    pass "on_exit keeps the game running" || abort "the game ended after on_exit: $(errors_of vetoing)"

  step "sending SIGTERM"
  kill -TERM "$first"
  wait_exit "$first"
  [ "$status" = 0 ] && pass "SIGTERM ends with status 0" || abort "SIGTERM: status $status"
  has_line "$log" finish && pass "on_finish after SIGTERM" || fail "no on_finish after SIGTERM"
}

scenario "closing the window" closing
scenario "on_exit, a second copy and SIGTERM" vetoing
finish
