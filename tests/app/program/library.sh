#!/usr/bin/env bash
# The library's own failure path: a scenario whose game cannot show its window fails at once with its own
# message, not after a deadline, and the scenario after it still runs. Its waits count a process's work.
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

# A wait on a process counts the deadline in its work, with the processes under it, not on the wall clock:
# one that gets no processor for longer than its deadline (stopped, as a busy machine may all but stop it)
# is still waited for; one that works on is given up on once it has done the deadline's work (or at the
# wall clock's limit, should the machine give it less than a processor); one that waits on something that
# never comes is given up on at the wall clock's limit.
waits_in_work() {
  # The deadline "frames" made 2 s: 6 s of work (for each of the three processors a game keeps busy), and
  # 10 s of the wall clock.
  export VELLOMIRE_TEST_TIME_SCALE=$(awk 'BEGIN { print 1 / 30 }')
  deadline_seconds=()
  [ "$(deadline frames)" = 2 ] && [ "$game_processors" = 3 ] && [ "$(wall_limit frames)" = 10 ] ||
    abort "the deadline is $(deadline frames) s and $(wall_limit frames) s, not 2 s and 10 s"
  local start result took

  step "a process stopped for longer than its deadline"
  # shellcheck disable=SC2016
  helper bash -c 'kill -STOP $$; touch "$0"' "$work/went-on"
  poll_running "$helper" frames is_stopped "$helper" || abort "the process did not stop"
  start=$(now_us)
  (sleep 4 && kill -CONT "$helper") &
  poll_running "$helper" frames test -e "$work/went-on"
  result=$? took=$(seconds_between "$start" "$(now_us)")
  [ "$result" = 0 ] && at_most 4 1 "$took" &&
    pass "a process given no processor for $took s is waited for past its deadline of 2 s" ||
    fail "the wait on a stopped process gave $result after $took s ($waited)"

  step "the work of the processes under a process"
  local parent child
  helper bash -c 'python3 -c "while True: pass" & wait'
  parent=$helper
  poll_running "$parent" frames eval 'child=$(pgrep -P "$parent")' || abort "the process started no child"
  poll_running "$parent" frames eval '[ "$(proc_field "$child" 14)" -ge 50 ]' || abort "the child did no work"
  tree_work "$parent"
  [ "$tree_ticks" -ge 50 ] && pass "a process's work counts its child's ($(seconds_of "$tree_ticks") s)" ||
    fail "a process's work is $tree_ticks ticks, less than its child's"

  step "a process whose child works on"
  start=$(now_us)
  poll_running "$parent" frames false
  result=$? took=$(seconds_between "$start" "$(now_us)")
  # "<work> s of processor time in <wall> s"
  if [ "$result" = 1 ] && { at_most 6 1 "${waited%% *}" || at_most 10 1 "$took"; }; then
    pass "a wait on a process that works on ends after its deadline's work or the wall clock's limit ($waited)"
  else
    fail "the wait on a working process gave $result after $took s ($waited)"
  fi
  kill_own KILL "$parent" "${started[$parent]}"
  kill -KILL "$child" 2>/dev/null

  step "a process that waits on nothing"
  helper sleep 600
  start=$(now_us)
  poll_running "$helper" frames false
  result=$? took=$(seconds_between "$start" "$(now_us)")
  [ "$result" = 1 ] && at_most 10 1 "$took" && at_most "$took" 1 15 &&
    pass "a wait on a process that does no work ends at the wall clock's limit ($waited)" ||
    fail "the wait on an idle process gave $result after $took s ($waited)"
}
# helper <command...>: a process of the scenario's own, in $helper, killed at its end if it still runs.
helper() {
  "$@" &
  helper=$!
  # Killed without the shell's word about it.
  disown "$helper"
  end_with_scenario "$helper"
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

scenario "waits counted in work" waits_in_work
finish
