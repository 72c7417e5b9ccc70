#!/usr/bin/env bash
# The bundled sample's GUI, as a person plays it: the window's title is the locale table's text; the hall's
# HUD draws its Reset button over the end of the bar; clicks where no control is reach the room; the mouse
# resting on the button shows the button's hover look and its hint in the HUD's colours; a click on it puts
# the lamp and the crate back, and the bar partly under it gets no click; nothing is reported.
source "$(dirname "$0")/lib.sh"

# Window pixels: the lamp, the crate and its place after one move, the bar and the wall above it (green once
# the bar stands upright); on the button: a spot over the wall, a spot over the bar, and the spot where the
# mouse rests and clicks (over the bar's left end too); the hint box starts just above and right of it.
lamp="212 264" crate="542 544" moved="742 544" bar="812 264" above_bar="812 180"
button="610 305" button_on_bar="722 290" press="712 282" hint_box="714 280"
title="Vellomire sample: the hall"

# shellcheck disable=SC2086
hovered() { looks $hint_box guihint && is_at $button yellow; }
# shellcheck disable=SC2086
reset_done() { looks $crate red && is_at $moved floor && is_at $lamp yellow; }

# shellcheck disable=SC2086
hud() {
  use_sample
  start_game sample
  wait_window "$game" sample
  wait_hall $button orange
  pass "the HUD's button shows over the hall"
  local name
  name=$(xdotool getwindowname "$window" 2>&1)
  [ "$name" = "$title" ] && pass "the window's title is the locale table's text" ||
    fail "the window's title is \"$name\", not \"$title\""
  snap
  is_at $button_on_bar orange && is_at $bar green && is_at $lamp yellow &&
    pass "the button is drawn over the end of the bar, the room around it" ||
    fail "first frame: button over the bar $(pixel $button_on_bar), bar $(pixel $bar), lamp $(pixel $lamp)"

  step "clicking the crate and the lamp, where no control is"
  click_at $crate
  poll_running "$game" frame looks $moved red && pass "a click beside the button moves the crate" ||
    abort "the crate did not move: $(pixel $crate) / $(pixel $moved)"
  # The lamp comes back three seconds of game time after a click hides it, also when Reset has put it back
  # meanwhile: the frame probe tells when this click's return is over (the frame that runs it), so that it
  # cannot undo the later click on the lamp, however long the steps between take on a busy machine.
  hold_when "local lamp = object.getIDByPath('Hall/Room/Lamp')
    if not LampHiddenAt and not object.getVisible(lamp) then LampHiddenAt = utility.getTime() end
    if LampHiddenAt and utility.getTime() >= LampHiddenAt + 3 then return 'past' end"
  click_at $lamp
  poll_running "$game" frame looks $lamp wall && pass "a click beside the button hides the lamp" ||
    abort "the lamp is still there: $(pixel $lamp)"

  step "resting the mouse on the button"
  xdotool mousemove --window "$window" $press
  poll_running "$game" frame hovered && pass "the button shows its hover look and its hint" || {
    keep_shot gui
    abort "no hover look or hint: button $(pixel $button), hint $(pixel $hint_box)"
  }

  step "clicking the button"
  xdotool click 1
  poll_running "$game" frame reset_done && pass "a click on the button puts the crate and the lamp back" || {
    keep_shot gui
    abort "no reset: crate $(pixel $crate), its moved place $(pixel $moved), lamp $(pixel $lamp)"
  }

  # Had the click reached the bar, its quarter turn (0.6 s of game time) would be over once the lamp, hidden
  # now, has come back three seconds of game time later.
  step "waiting three seconds of game time"
  wait_held "the return of the lamp the first click hid"
  [ "$held" = past ] || abort "the game stopped at the first click's return: $held"
  click_at $lamp
  poll_running "$game" frame looks $lamp wall || abort "the lamp did not go out again: $(pixel $lamp)"
  poll_running "$game" schedule looks $lamp yellow || abort "the lamp did not come back: $(pixel $lamp)"
  is_at $above_bar wall && is_at $bar green && pass "the bar under the button got no click" ||
    fail "the bar turned: above it $(pixel $above_bar), at it $(pixel $bar)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic" "$work/sample.err" && ! grep -q "GUI pack" "$work/sample.out" &&
    pass "the sample reported nothing" || fail "the sample reported: $(errors_of sample) $(grep "GUI pack" "$work/sample.out")"
}

scenario "the sample's HUD played with the mouse" hud
finish
