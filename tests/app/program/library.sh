#!/usr/bin/env bash
# The library's own failure path: a scenario whose game cannot show its window fails at once with its own
# message, not after a deadline, and the scenario after it still runs.
source "$(dirname "$0")/lib.sh"

# A game started without a reachable X server.
no_display() {
  export DISPLAY=:999
  make_game broken ""
  start_game broken
  wait_window "$game" broken
  pass "a game without an X server showed a window"
}

healthy() {
  make_game healthy ""
  start_game healthy
  wait_window "$game" healthy
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the game closed" || fail "close: status $status"
}

# Both run as scenarios of their own, counted apart; their output is shown indented.
nested="$work/nested"
start=$(now_us)
results="$nested.results" scenario "a game without an X server" no_display >"$nested.out"
took=$((($(now_us) - start) / 1000000))
results="$nested.results" scenario "the next scenario" healthy >>"$nested.out"
sed 's/^/   | /' "$nested.out"

grep -q "^FAIL: the window of broken: the game ended first" "$nested.out" &&
  grep -q "Error registering window class in system" "$nested.out" &&
  grep -q "ends at step: waiting for the window of broken" "$nested.out" &&
  pass "a game that cannot show its window fails its scenario with its own message" ||
  fail "the failing scenario's report is not as expected"
[ "$took" -lt "$(deadline window)" ] && pass "it fails in $took s, without waiting for a deadline" ||
  fail "the failure took $took s"
grep -q "^ok: the game closed" "$nested.out" && pass "the scenario after it still runs" ||
  fail "the scenario after the failure did not pass"
finish
