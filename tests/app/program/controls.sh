#!/usr/bin/env bash
# The sample's scroll bars, scrollable window, check boxes and a disabled button, played with the mouse and
# read back by their pixels: the cellar's lever, a scroll bar stood upright by its angle in a location, shows
# its slider inside its box, a drag of the slider to the bottom fades the chest and clicks on its top arrow
# bring the chest back; the credits scroll under their bar until the last line shows; a check box in the
# options shows its checked look after its click, with the mouse over it and after it has left, and when the
# options open again; the effects slider at its default of 100 shows whole at the right end of its track;
# the save menu's Save button, disabled from the main menu, is drawn in its disabled look, not highlighted.
source "$(dirname "$0")/lib.sh"

# Window pixels. The hall's key and the door to the cellar. In the cellar (the view's middle is the
# location's (0, 0), y up): the lever stands at x 800..824, y 204..364, its arrows 24 long at each end and
# its slider (19 long) at the top of its track (y 228..247) at 100, at the bottom (y 321..340) at 0; a spot
# of the chest (x 648..776, y 520..648) up and left of where the mouse rests on it, lit by the light at the
# mouse; a spot left of the lever's box.
key="274 444" door="912 404"
lever_top_arrow="812 214" lever_thumb_top="812 237" lever_thumb_bottom="812 330" beside_lever="790 237"
chest_rest="740 610" chest_spot="690 560"
# On the main menu: its background, the Options, Credits and Load buttons. The credits' window spans
# x 552..912, y 164..524, its bar's lower arrow at the bottom right; their last line, once scrolled into
# view, lies on the band of rows y 452..470 (and the first line on y 172..190 before).
menu_spot="512 740" options="212 344" credits="212 414" menu_load="212 274"
credits_down="905 515" first_line="320x18+560+172" last_line="320x18+560+452"
# In the options: the window system's pointer's box (x 226..258, y 398..430), a spot of it up and left of
# where the mouse rests on it, and Back; the effects bar (x 502..802, y 262..286): its right arrow from
# x 778, its slider's place at 100 just left of it.
cursor_box="242 414" cursor_box_spot="232 404" cursor_box_rest="252 424" options_back="512 534"
effects_thumb="766 274" effects_arrow="790 274"
# In the save menu: a spot of the Save button (x 322..442, y 382..426) away from its text.
save_button_spot="332 392"

# shellcheck disable=SC2086
menu_shows() { looks $menu_spot menu; }
# shellcheck disable=SC2086
wait_menu() {
  wait_window "$game" "$1"
  step "waiting for the menu"
  poll_running "$game" frame menu_shows || { keep_shot "$1"; abort "no menu: $(pixel $menu_spot)"; }
}
# rgb_at <x> <y> <r> <g> <b>: whether pixel (x, y) of the last screenshot has that colour, give or take 8.
rgb_at() {
  local rgb i want=("$3" "$4" "$5")
  read -r -a rgb <<<"$(pixel "$1" "$2")"
  for i in 0 1 2; do
    ((rgb[i] >= want[i] - 8 && rgb[i] <= want[i] + 8)) || return 1
  done
}
# count_class <WxH+X+Y> <class>: the number of pixels of the region of the last screenshot in the class.
count_class() {
  local size=${1%%+*} place=${1#*+}
  local width=${size%x*} height=${size#*x} x=${place%+*} y=${place#*+} row count=0 rgb
  for ((row = y; row < y + height; row++)); do
    while read -r rgb; do
      # shellcheck disable=SC2086
      is_class $rgb "$2" && count=$((count + 1))
    done < <(pixel "$x" "$row" "$width")
  done
  echo "$count"
}
# Whether the band of a line holds the yellow of a heading (a line's letters are many dozen pixels).
heading_on() { [ "$(count_class "$1" yellow)" -gt 30 ]; }
# back_to_menu: Back in the options, then the main menu shows.
# shellcheck disable=SC2086
back_to_menu() {
  click_at $options_back
  poll_running "$game" frame menu_shows || abort "Back did not lead to the menu"
}
# open_from_menu <x> <y> <what>: a click on a menu button opens a pack over the menu.
open_from_menu() {
  click_at "$1" "$2"
  poll_running "$game" frame eval '! menu_shows' || abort "$3 opened nothing"
}
# Holds the mouse at the spot for a few frames, so that the game has drawn what is under it since.
rest_at() {
  xdotool mousemove --window "$window" "$1" "$2"
  wait_frames 4
}

# shellcheck disable=SC2086
lever() {
  use_sample
  start_game sample
  wait_window "$game" sample
  wait_hall
  step "down to the cellar"
  click_at $key
  poll_running "$game" frame looks $key wall || abort "the key was not taken: $(pixel $key)"
  click_at $door
  # The cellar is dark once the slide has ended: then only the light at the mouse shows the things.
  rest_at $chest_rest
  poll_running "$game" frame eval 'snap && is_at 760 200 dark && is_at $chest_spot red' ||
    { keep_shot lever; abort "no dark cellar with the chest lit at the mouse: $(pixel $chest_spot)"; }
  pass "the cellar's chest shows at the mouse"

  step "the lever's look"
  rest_at 760 237
  snap
  is_at $lever_thumb_top yellow && ! is_at $beside_lever yellow &&
    pass "the lever's slider stands at the top of its track, inside its box" ||
    { keep_shot lever; fail "the lever: slider $(pixel $lever_thumb_top), beside it $(pixel $beside_lever)"; }

  step "dragging the lever down"
  rest_at $lever_thumb_top
  xdotool mousedown 1
  wait_frames 4
  xdotool mousemove --window "$window" 812 300
  wait_frames 4
  xdotool mousemove --window "$window" 812 400
  wait_frames 4
  xdotool mouseup 1
  rest_at 760 330
  poll_running "$game" frame eval 'snap && is_at $lever_thumb_bottom yellow' &&
    pass "the lever's slider followed the mouse to the bottom" ||
    { keep_shot lever; abort "the lever's slider: $(pixel $lever_thumb_bottom) at the bottom"; }
  rest_at $chest_rest
  poll_running "$game" frame eval 'snap && is_at $chest_spot cellar' && pass "the lever down fades the chest" ||
    { keep_shot lever; abort "the chest did not fade: $(pixel $chest_spot)"; }

  step "clicking the lever's top arrow"
  local i
  for i in 1 2 3 4 5; do click_at $lever_top_arrow; done
  rest_at $chest_rest
  poll_running "$game" frame eval 'snap && is_at $chest_spot red' &&
    pass "five clicks on the lever's top arrow bring the chest back" ||
    { keep_shot lever; fail "the chest after the clicks: $(pixel $chest_spot)"; }
  ! grep -q -e Panic -e 'runtime error:' "$work/sample.err" && pass "nothing reported" ||
    fail "the sample reported: $(errors_of sample)"
}

# shellcheck disable=SC2086
credits() {
  use_sample menu
  start_game menu
  wait_menu menu
  step "showing the credits"
  click_at $credits
  poll_running "$game" frame eval 'snap && heading_on $first_line' || { keep_shot credits; abort "no credits"; }
  ! heading_on $last_line && pass "the credits show from their first line" ||
    fail "the last line shows before any scrolling"
  step "scrolling the credits down"
  local i
  for i in 1 2 3; do click_at $credits_down; done
  poll_running "$game" frame eval 'snap && heading_on $last_line && ! heading_on $first_line' &&
    pass "the credits scroll with their bar: the last line comes into view" ||
    { keep_shot credits; fail "the credits did not scroll (yellow pixels on the last line's band:" \
      "$(count_class $last_line yellow))"; }
}

# shellcheck disable=SC2086
options() {
  use_sample menu
  start_game menu
  wait_menu menu
  step "the options"
  open_from_menu $options Options
  snap
  is_at $effects_thumb yellow && ! is_at $effects_arrow yellow &&
    pass "the effects slider at 100 stands whole at the right end of its track" ||
    { keep_shot options; fail "the effects bar: slider $(pixel $effects_thumb), arrow $(pixel $effects_arrow)"; }
  is_at $cursor_box white || abort "the pointer box is not unchecked: $(pixel $cursor_box)"

  step "checking the pointer box"
  click_at $cursor_box
  poll_running "$game" frame eval 'looks $cursor_box green' && pass "a checked box shows its checked look" ||
    { keep_shot options; fail "after its click the box is $(pixel $cursor_box)"; }
  rest_at $cursor_box_rest
  wait_frames 4
  snap
  is_at $cursor_box_spot green && pass "and keeps it with the mouse over it" ||
    { keep_shot options; fail "under the mouse the checked box is $(pixel $cursor_box_spot)"; }
  park_mouse
  wait_frames 4
  looks $cursor_box green && pass "and after the mouse has left it" ||
    fail "after the mouse left, the checked box is $(pixel $cursor_box)"

  step "opening the options again"
  back_to_menu
  open_from_menu $options Options
  rest_at $cursor_box_rest
  park_mouse
  wait_frames 4
  looks $cursor_box green && pass "a box shown checked keeps its look after the mouse passed over it" ||
    fail "the box opened checked is $(pixel $cursor_box) after the mouse passed"
  click_at $cursor_box
  poll_running "$game" frame eval 'looks $cursor_box white' && pass "unchecked, the box is white again" ||
    fail "after the second click the box is $(pixel $cursor_box)"

  step "the save menu's Save button"
  back_to_menu
  open_from_menu $menu_load Load
  wait_frames 4
  snap
  rgb_at $save_button_spot 100 86 76 && pass "the disabled Save button is drawn in its disabled look" ||
    { keep_shot saves; fail "the disabled Save button is $(pixel $save_button_spot)"; }
}

scenario "the cellar's lever" lever
scenario "the credits' scrolling" credits
scenario "check boxes, the effects slider and a disabled button" options
finish
