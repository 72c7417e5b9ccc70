#!/usr/bin/env bash
# The bundled sample game, as a person plays it: the hall shows; a click on the empty wall changes nothing;
# a click on the lamp hides it, on the crate moves it to the right, on the bar turns it upright; each change
# shows in the next frames; closing the window ends with status 0 and nothing was reported.
source "$(dirname "$0")/lib.sh"

# The spots checked, in window pixels: lamp, crate, bar, the wall above the bar, the empty wall, the crate's
# place after one move.
lamp="212 264" crate="542 544" bar="812 264" above_bar="812 180" wall="512 120" moved="742 544"
# shellcheck disable=SC2086
spots() { for spot in "$lamp" "$crate" "$bar" "$above_bar" "$wall" "$moved"; do pixel $spot; done; }
# Whether one screenshot shows the crate moved and its old place bare: the cursor drawn where the click was
# leaves it only in a frame after the one that took the click.
# shellcheck disable=SC2086
crate_moved() { looks $moved red && is_at $crate floor; }

# shellcheck disable=SC2086
hall() {
  use_sample
  start_game sample
  wait_window "$game" sample
  step "waiting for the hall's first frame"
  poll_running "$game" frame looks $lamp yellow || {
    keep_shot sample
    abort "the sample's hall did not show: lamp $(pixel $lamp); $(errors_of sample)"
  }
  pass "the sample's hall shows"
  looks $crate red && looks $bar green && looks $above_bar wall && looks $moved floor &&
    pass "the crate, the bar and the room are where they belong" ||
    fail "first frame: crate $(pixel $crate), bar $(pixel $bar), above the bar $(pixel $above_bar)"

  step "clicking the empty wall"
  snap
  local before after
  before=$(spots)
  click_at $wall
  # The press and release are taken and the scene drawn within a few frames.
  wait_frames 4
  snap
  after=$(spots)
  [ "$before" = "$after" ] && pass "a click on the empty wall changes nothing" ||
    fail "the empty wall click changed the scene: $before / $after"

  step "clicking the lamp"
  click_at $lamp
  poll_running "$game" frame looks $lamp wall && pass "a click hides the lamp" || fail "the lamp is still there: $(pixel $lamp)"
  step "clicking the crate"
  click_at $crate
  poll_running "$game" frame crate_moved && pass "a click moves the crate to the right" ||
    fail "the crate did not move: $(pixel $crate) / $(pixel $moved)"
  step "clicking the bar"
  click_at $bar
  poll_running "$game" frame looks $above_bar green && pass "a click turns the bar upright" ||
    fail "the bar did not turn: $(pixel $above_bar)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(errors_of sample)"
}

scenario "the sample's hall played with the mouse" hall
finish
