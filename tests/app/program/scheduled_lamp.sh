#!/usr/bin/env bash
# Scheduled commands in the bundled sample: a real click on the hall's lamp hides it at once, and the
# command the click scheduled brings it back about three seconds of game time later. Screenshots are taken
# with the mouse moved off the lamp (the game draws its cursor and the lamp's hint at the mouse).
source "$(dirname "$0")/lib.sh"

lamp="212 264" wall="512 120"

# shellcheck disable=SC2086
lamp_returns() {
  use_sample
  start_game sample
  wait_window "$game" sample
  wait_hall $lamp yellow
  pass "the sample's lamp is on"

  step "clicking the lamp"
  # As in click_at, the hover step sees the mouse on the lamp before the press; the time is taken just
  # before the press itself.
  xdotool mousemove --window "$window" $lamp
  wait_frames 4
  local clicked hidden back took seen most
  clicked=$(now_us)
  xdotool click 1
  xdotool mousemove --window "$window" $wall
  poll_running "$game" frame looks $lamp wall || abort "the click did not hide the lamp: $(pixel $lamp)"
  hidden=$(now_us)
  pass "a click hides the lamp at once"

  step "waiting for the lamp to come back"
  poll_running "$game" frame looks $lamp yellow || abort "the lamp did not come back: $(pixel $lamp)"
  back=$(now_us)
  took=$(seconds_between "$clicked" "$back") seen=$(seconds_between "$clicked" "$hidden")
  # Game time runs no faster than the wall clock; a busy machine may only make the return later, by what a
  # frame and a screenshot take there: as much as they made the click's own effect later, seen in this run,
  # given a few times over.
  most=$(awk -v d="$(deadline schedule)" -v s="$seen" 'BEGIN { printf "%.1f", d + 4 * s }')
  awk -v t="$took" -v most="$most" 'BEGIN { exit !(t >= 2.5 && t <= most) }' &&
    pass "the scheduled command brings the lamp back $took s after the click (the click showed in $seen s)" ||
    fail "the lamp came back $took s after the click, not about 3 s (at most $most s, as the click showed in $seen s)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(errors_of sample)"
}

scenario "the lamp comes back by a scheduled command" lamp_returns
finish
