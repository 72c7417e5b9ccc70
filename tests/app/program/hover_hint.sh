#!/usr/bin/env bash
# The hover hint in the bundled sample: the mouse moved onto the lamp shows the hint box just above and
# right of the mouse in the hall's hint_back_color, with text-coloured pixels inside; moved onto the empty
# wall, the box is gone; SIGTERM ends the game with status 0 and nothing was reported. Near the window's
# top-right corner the box stays inside the window, its whole text showing.
source "$(dirname "$0")/lib.sh"

# Window pixels: the lamp's centre, and a spot of the empty wall.
mx=212 my=264 wall_x=512 wall_y=120

# The number of near-white pixels (the white hint text) in the rectangle $3 x $4 at ($1, $2) of the last
# screenshot.
white_in() {
  convert "$shot" -crop "$3x$4+$1+$2" +repage -fx "(r>0.8&&g>0.8&&b>0.8)?1:0" -format "%[fx:int(mean*w*h+0.5)]" info:
}
# Whether a fresh screenshot shows the lamp lit where the box stood and the wall bare beside the mouse.
box_gone() { looks $((mx + 2)) $((my - 2)) yellow && is_at $((wall_x + 2)) $((wall_y - 2)) wall; }

hint() {
  use_sample
  start_game sample
  wait_window "$game" sample
  wait_hall $mx $my yellow
  pass "the sample's hall shows"
  is_at $((mx + 2)) $((my - 2)) yellow && pass "no hint before the mouse comes" || fail "a hint before the mouse"

  step "resting the mouse on the lamp"
  xdotool mousemove --window "$window" $mx $my
  # The box's lower-left corner is the mouse point: just above and right of it lies the box.
  poll_running "$game" frame looks $((mx + 2)) $((my - 2)) hint || {
    keep_shot hint
    abort "no hint box at the lamp: $(pixel $((mx + 2)) $((my - 2)))"
  }
  pass "resting on the lamp shows the hint box above and right of the mouse"
  # Left of the hand the game draws at the mouse.
  is_at $((mx - 8)) $((my + 3)) yellow && pass "nothing of the box below and left of the mouse" ||
    fail "below-left of the mouse: $(pixel $((mx - 8)) $((my + 3)))"
  is_at $((mx + 40)) $((my - 2)) hint && pass "the box reaches along the text" ||
    fail "the box is short: $(pixel $((mx + 40)) $((my - 2)))"
  local white
  white=$(white_in $mx $((my - 20)) 100 20)
  [ "${white:-0}" -ge 20 ] && pass "text-coloured pixels inside the box ($white)" ||
    fail "no text in the box (${white:-no} white pixels)"

  step "moving the mouse to the empty wall"
  xdotool mousemove --window "$window" $wall_x $wall_y
  poll_running "$game" frame box_gone && pass "on the empty wall the box is gone" ||
    fail "the box stayed: lamp $(pixel $((mx + 2)) $((my - 2))), wall $(pixel $((wall_x + 2)) $((wall_y - 2)))"

  step "sending SIGTERM"
  kill_own TERM "$game" "${started[$game]}"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the sample ends with status 0" || fail "the sample's status: $status"
  if grep -qE "Panic|runtime error|AddressSanitizer|Cannot load resource" "$work/sample.err" "$work/sample.out"; then
    fail "the sample reported: $(errors_of sample; tail -n 20 "$work/sample.out")"
  else
    pass "the sample reported nothing"
  fi
}

# In the copy of the sample, an object in the hall's top-right corner (window pixels 980..1024, 0..68) with a
# long hint.
add_corner_object() {
  sed -i 's|    </LAYER>|      <SPRITE name="Loft" position="490;350" size="44;68" default_color="255;200;200;200" hint_text="Up to the loft"/>\n    </LAYER>|' \
    "$work/sample/Assets/Locations/Hall/location.xml"
  grep -q 'name="Loft"' "$work/sample/Assets/Locations/Hall/location.xml" || abort "the corner object could not be added"
}

# The mouse near the window's top-right corner: the box would reach past the right and the top edge, so it
# lies left of the mouse against both edges, inside the window, with its text in it (looked for left of the
# mouse, where the game's hand is not, and above the HUD's white field, which begins 20 pixels down).
corner_box() { is_at 1021 1 hint && is_at 960 2 hint; }
corner_text() { white_in 900 0 110 18; }
corner_hint_inside() { snap && corner_box && [ "$(corner_text)" -ge 20 ]; }

corner_hint() {
  use_sample
  add_corner_object
  start_game sample
  wait_window "$game" sample
  wait_hall $mx $my yellow
  step "resting the mouse in the top-right corner"
  xdotool mousemove --window "$window" 1018 6
  poll_running "$game" frame corner_hint_inside && pass "near the top-right corner the whole hint shows inside the window" || {
    keep_shot corner
    fail "the hint is cut: $(pixel 1021 1) at the corner, $(pixel 960 2) left of it, $(corner_text) white pixels"
  }
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" || fail "the sample reported: $(errors_of sample)"
}

scenario "the hover hint" hint
scenario "the hover hint in the window's corner" corner_hint
finish
