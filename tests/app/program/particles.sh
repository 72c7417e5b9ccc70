#!/usr/bin/env bash
# The particle effects in the bundled sample: the hall's torch flame (a particle system playing from the
# start) burns above the torch and moves from one screenshot to a later one, frames apart, while the room far
# from it stays the same; the game ends with status 0 and reports nothing on stderr.
source "$(dirname "$0")/lib.sh"

# The torch stands at window (382, 352..416); its flame burns above the stick's top.
flame="60x110+352+270"
# Far from it: the wall in the top right corner and the floor at the bottom left.
far_regions="300x150+620+20 300x120+20+640"
first="$work/first.ppm" later="$work/later.ppm"

# The brightest grey level (0..255) in the flame's region of the screenshot $1 (the flame adds light to the
# blue wall).
flame_brightness() {
  convert "$1" -crop "$flame" +repage -colorspace Gray -format "%[fx:int(255*maxima+0.5)]" info:
}
# Whether a fresh screenshot, kept as $later, shows the flame moved since $first: more than 20 of its pixels
# differ.
flame_moved() {
  snap && cp "$shot" "$later" || return 1
  moved=$(differing "$first" "$later" "$flame")
  [ "${moved:-0}" -gt 20 ]
}

flame_burns() {
  use_sample
  start_game sample
  wait_window "$game" sample
  wait_hall
  pass "the sample's hall shows"

  step "looking at the flame"
  snap && cp "$shot" "$first" || abort "no screenshot of the hall"
  local bright
  bright=$(flame_brightness "$first")
  [ "${bright:-0}" -gt 200 ] && pass "the torch's flame burns above it" || fail "no flame above the torch: $bright"

  step "waiting for the flame to move"
  # The later screenshot is of later frames, not of the same one taken again.
  wait_frames 2
  local moved=
  poll_running "$game" frame flame_moved &&
    pass "the flame moves between two screenshots frames apart ($moved pixels)" ||
    fail "the flame did not move: ${moved:-none} pixels differ"
  local region count still=0
  for region in $far_regions; do
    count=$(differing "$first" "$later" "$region")
    [ "${count:-1}" = 0 ] || still=1
  done
  [ $still = 0 ] && pass "far from the flame the room stays the same" || fail "the room changed far from the flame"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  case $status in
    0) pass "closing the sample ends with status 0" ;;
    124) fail "the sample did not end after its window closed" ;;
    *) fail "sample close: status $status" ;;
  esac
  [ ! -s "$work/sample.err" ] && pass "nothing was reported on stderr" ||
    fail "the sample reported: $(errors_of sample)"
}

scenario "the torch's flame" flame_burns
finish
