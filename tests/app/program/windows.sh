#!/usr/bin/env bash
# The sample HUD's list box, progress bar, scrollable picture and name input, played with the mouse and the
# keyboard: each click on the hall's objects grows the clicks bar by a tenth and adds the object's name to
# the log list; a click on a list item selects it when the mouse is released, and its handler writes the
# name to the file VELLOMIRE_SAMPLE_LOG names; the picture's slider dragged down scrolls the picture from
# the wall to the floor; typed letters show in the name field and Backspace takes one away; nothing is
# reported.
source "$(dirname "$0")/lib.sh"

# Window pixels: the lamp and the crate; on the clicks bar (x 860..1000, y 20..44) its first and second
# tenths and its end; the first item of the log list (x 840..1000 from y 630, items 20 high, its bar on the
# right); on the picture (x 10..140, y 350..560) the vertical slider at the start and a spot near the
# bottom of the view; the name field (x 440..640, y 390..420).
lamp="212 264" crate="542 544"
bar_first="866 32" bar_second="882 32" bar_end="994 32"
first_item="960 640"
slider_x=134 slider_y=400 picture_low="60 540"
name_field="540 405"
selection="$work/selection.log"

# The number of dark pixels (the typed text) inside the name field in the last screenshot.
dark_in_field() {
  convert "$shot" -crop "190x26+445+392" +repage -fx "(r<0.3&&g<0.3&&b<0.3)?1:0" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}
typed=0
# Whether a fresh screenshot shows text in the field, and more (or less) of it than $typed pixels.
more_text() { snap && [ "$(dark_in_field)" -gt "$typed" ]; }
less_text() { snap && local n && n=$(dark_in_field) && [ "$n" -lt "$typed" ] && [ "$n" -gt 0 ]; }

# shellcheck disable=SC2086
windows() {
  use_sample
  rm -f "$selection"
  start_game sample env "VELLOMIRE_SAMPLE_LOG=$selection"
  wait_window "$game" sample
  wait_hall $bar_end white
  snap
  is_at $bar_first white && is_at $picture_low wall && pass "the HUD shows an empty clicks bar and the picture" ||
    fail "first frame: bar $(pixel $bar_first), picture $(pixel $picture_low)"

  step "clicking the lamp and the crate"
  click_at $lamp
  poll_running "$game" frame looks $bar_first green && pass "a click on the lamp fills the bar's first tenth" ||
    abort "the bar did not grow: $(pixel $bar_first)"
  is_at $bar_second white || fail "one click filled more than a tenth: $(pixel $bar_second)"
  click_at $crate
  poll_running "$game" frame looks $bar_second green && pass "a click on the crate fills the second tenth" ||
    abort "the bar did not grow again: $(pixel $bar_second)"
  is_at $bar_end white || fail "two clicks filled the whole bar: $(pixel $bar_end)"
  is_at $first_item white && pass "the log list shows the clicked objects" ||
    fail "no item in the log list: $(pixel $first_item)"

  step "clicking the log's first item"
  click_at $first_item
  wait_line "$game" sample "$selection" "Lamp" script "the selected name in $selection"
  pass "releasing the mouse on the first item selects \"Lamp\", and its handler logs it"
  [ "$(wc -l <"$selection")" = 1 ] || fail "the selection log holds more: $(cat "$selection")"
  poll_running "$game" frame looks $first_item yellow && pass "the selected item shows the selected look" ||
    fail "the selected item looks $(pixel $first_item)"

  step "dragging the picture's vertical slider"
  xdotool mousemove --window "$window" $slider_x $slider_y
  wait_frames 4
  xdotool mousedown 1
  wait_frames 2
  local y
  for y in 420 440 460 480; do
    xdotool mousemove --window "$window" $slider_x $y
    wait_frames 1
  done
  xdotool mouseup 1
  poll_running "$game" frame looks $picture_low floor && pass "dragging the slider down scrolls the picture to the floor" || {
    keep_shot windows
    abort "the picture did not scroll: $(pixel $picture_low)"
  }

  step "typing a name"
  click_at $name_field
  wait_frames 4
  xdotool windowfocus "$window"
  # The letters are all sent when xdotool returns; a few frames take them.
  xdotool type --delay 40 "Hall"
  poll_running "$game" frame more_text && pass "typed letters show in the name field" || {
    keep_shot windows
    abort "no text in the name field ($(dark_in_field) dark pixels)"
  }
  wait_frames 6
  snap
  typed=$(dark_in_field)
  xdotool key BackSpace
  poll_running "$game" frame less_text && pass "Backspace shortens the name" ||
    fail "Backspace left $(dark_in_field) dark pixels of $typed"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic" "$work/sample.err" && ! grep -q "dropped" "$work/sample.out" &&
    pass "the sample reported nothing" || fail "the sample reported: $(errors_of sample) $(grep "dropped" "$work/sample.out")"
}

scenario "the sample HUD's list, bars, picture and name field" windows
finish
