#!/usr/bin/env bash
# The bundled sample's cursors, as a person sees them: the hand drawn at the mouse while the X server's
# pointer over the window is blank; the "grab" cursor over the crate and the hand again off it; the HUD's
# Pointer button switching to the system cursor (nothing drawn, the X pointer showing arrow.cur with its size
# and hot spot) and back; nothing reported. A game without a usable cursor file does not start.
source "$(dirname "$0")/lib.sh"

# Window pixels: a spot of the bare wall, the crate's centre, the HUD's Pointer button.
wall="512 120" crate="542 544" pointer="930 88"
# The cursors' pictures put their finger tip at the mouse: a pixel inside the hand's palm lies 6 right of
# and 21 below the mouse, one inside the fist 6 right of and 14 below it; 5 left of and 5 below the mouse
# nothing of either is drawn.
palm() { echo $(($1 + 6)) $(($2 + 21)); }
knuckles() { echo $(($1 + 6)) $(($2 + 14)); }
beside() { echo $(($1 - 5)) $(($2 + 5)); }
# arrow.cur, as tools/cursorwriter/MakeCursor.cpp writes it: 32 x 32, hot spot (4, 2).
arrow="32 32 4 2"

# The X server's pointer image: "<width> <height> <hot x> <hot y> <pixels not clear>".
pointer_image() { python3 "$program_dir/pointer_image.py"; }
pointer_blank() { [ "$(pointer_image | cut -d' ' -f5)" = 0 ]; }
pointer_is_arrow() {
  local image
  image=$(pointer_image)
  [ "${image% *}" = "$arrow" ] && [ "${image##* }" -gt 0 ]
}

# press_at <x> <y>: a click that leaves the mouse where it was made (click_at parks it).
press_at() {
  xdotool mousemove --window "$window" "$1" "$2"
  wait_frames 4
  xdotool click 1
}

# shellcheck disable=SC2046
hand_at() { looks $(palm "$1" "$2") white && is_at $(beside "$1" "$2") "$3"; }
# shellcheck disable=SC2046
grab_at() { looks $(knuckles "$1" "$2") cyan; }

# shellcheck disable=SC2046,SC2086
cursors() {
  use_sample
  start_game sample
  wait_window "$game" sample
  wait_hall
  pass "the sample's hall shows"

  step "resting the mouse on the wall"
  xdotool mousemove --window "$window" $wall
  poll_running "$game" frame hand_at $wall wall && pass "the hand is drawn at the mouse" || {
    keep_shot cursors
    abort "no hand at the mouse: palm $(pixel $(palm $wall)), beside it $(pixel $(beside $wall))"
  }
  poll_running "$game" frame pointer_blank && pass "the X pointer over the window is blank" ||
    fail "the X pointer shows: $(pointer_image)"

  step "moving onto the crate and off it"
  xdotool mousemove --window "$window" $crate
  poll_running "$game" frame grab_at $crate && pass "over the crate the grab cursor is drawn" || {
    keep_shot cursors
    abort "no grab cursor over the crate: $(pixel $(knuckles $crate))"
  }
  xdotool mousemove --window "$window" $wall
  poll_running "$game" frame hand_at $wall wall && pass "off the crate the hand comes back" || {
    keep_shot cursors
    abort "no hand back off the crate: palm $(pixel $(palm $wall))"
  }

  step "switching to the system cursor"
  press_at $pointer
  # Under the mouse the hovered button's colour shows, nothing drawn over it.
  poll_running "$game" frame looks $(palm $pointer) yellow && pass "with the system cursor nothing is drawn" || {
    keep_shot cursors
    abort "something is drawn at the button: $(pixel $(palm $pointer))"
  }
  poll_running "$game" frame pointer_is_arrow &&
    pass "the X pointer shows arrow.cur's size and hot spot ($arrow)" || fail "the X pointer is $(pointer_image)"

  step "switching back to the drawn cursors"
  xdotool click 1
  poll_running "$game" frame hand_at $pointer yellow && pass "the hand is drawn again" || {
    keep_shot cursors
    abort "no hand after switching back: palm $(pixel $(palm $pointer))"
  }
  poll_running "$game" frame pointer_blank && pass "the X pointer is blank again" ||
    fail "the X pointer shows: $(pointer_image)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  if grep -qE "Panic|runtime error|AddressSanitizer|not loaded|skipped" "$work/sample.err" "$work/sample.out"; then
    fail "the sample reported: $(errors_of sample; tail -n 20 "$work/sample.out")"
  else
    pass "the sample reported nothing"
  fi
}

# A game whose cursor file is missing or has no LAYER does not start: its panic names the file, no script
# runs and the status is not 0.
broken_cursor_file() {
  local name
  for name in nocursors nolayer; do
    make_game "$name" ""
    if [ "$name" = nocursors ]; then
      rm "$work/$name/Assets/Cursors/Cursors.xml"
    else
      echo "<CURSORS default_cursor=\"hand\"/>" >"$work/$name/Assets/Cursors/Cursors.xml"
    fi
    start_game "$name"
    step "waiting for the game without a usable cursor file ($name) to end"
    wait_exit "$game" startup
    [ "$status" != 124 ] || abort "$name did not end in $(deadline startup) s: $(errors_of "$name")"
    [ "$status" != 0 ] && pass "$name: the start-up fails" || fail "$name: status $status"
    grep -q "Cursors/Cursors.xml is missing or invalid" "$work/$name.err" && pass "$name: the panic names the file" ||
      fail "$name: $(errors_of "$name")"
    [ ! -e "$log" ] && pass "$name: no script ran" || fail "$name: scripts ran: $(cat "$log")"
  done
}

scenario "the sample's cursors" cursors
scenario "a missing or broken cursor file" broken_cursor_file
finish
