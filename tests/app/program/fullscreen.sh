#!/usr/bin/env bash
# Full screen on the 1280 x 1024 screen, without a window manager and under one (openbox): Shift+M switches
# the sample's main menu from its window to full screen, back, and to full screen again. Each time the
# window takes the size asked for (the whole screen, or 1024 x 768), the menu's picture fills it, the game's
# hand is drawn at the mouse, and the game takes clicks where it draws: a click on an empty spot does
# nothing, a click on the Exit button ends the game. The options' Full screen box follows Shift+M. Without a window manager the window is also resized
# from outside to a wide 1200 x 600, and the game letterboxes its picture in the new size.
source "$(dirname "$0")/lib.sh"

# Points of the menu in the game's own 1024 x 768 picture (GUI/Menu/gui.xml: the desktop's centre is
# 512;384, y upwards): the Exit button (-300;-100, 240 x 50) left of its text, an empty spot 100 below it,
# a spot of bare background for the hand (below the players' window, above the player's name), the
# emblem's lamp.
exit_button="112 484" empty="112 584" rest="640 570" emblem="92 84"
# The main menu's Options button; in the options, a spot of the Full screen box beside the mouse (white when
# unchecked, green when checked; the box's middle is 242 354).
options="212 344" full_box="242 354" full_box_spot="232 344"
# The screen, and the window's size in a window.
full="0 0 1280 1024" windowed="* * 1024 768"

# The spots that show the whole menu in the picture's rectangle, "x y class" a line: its background in three
# corners (the parked hand covers the fourth), the emblem's lamp at the top, the Exit button, and the black
# bars beside a letterboxed picture.
# shellcheck disable=SC2046,SC2086
menu_spots() {
  local x y w h
  read -r x y w h <<<"$rect"
  echo $((x + w - 4)) $((y + 3)) menu
  echo $((x + 3)) $((y + h - 4)) menu
  echo $((x + w - 4)) $((y + h - 4)) menu
  echo $(at $emblem) yellow
  echo $(at $exit_button) orange
  ((x == 0)) || printf '%s\n' "$((x - 3)) $((h / 2)) black" "$((x + w + 2)) $((h / 2)) black"
}
# spot_is <x> <y> <class>: whether the last screenshot has the colour class there (black: exactly 0 0 0).
spot_is() {
  if [ "$3" = black ]; then [ "$(pixel "$1" "$2")" = "0 0 0" ]; else is_at "$@"; fi
}
# Whether a fresh screenshot shows every spot of the menu in its colour.
menu_fills() {
  snap || return 1
  local spot
  while read -r spot; do
    # shellcheck disable=SC2086
    spot_is $spot || return 1
  done < <(menu_spots)
}
# The colours the last screenshot has at the menu's spots.
menu_seen() {
  local x y class
  while read -r x y class; do echo -n "($x, $y) $(pixel "$x" "$y") for $class; "; done < <(menu_spots)
}
# Whether a fresh screenshot shows the hand at the mouse resting on the picture's point (x, y): its palm,
# 8 right of and 16 below the finger tip, white; 5 left of and 5 below the tip the bare menu.
# shellcheck disable=SC2046
hand_at() { snap && is_at $(at "$1" "$2" 8 16) white && is_at $(at "$1" "$2" -5 5) menu; }

# shellcheck disable=SC2046,SC2086
check_menu() {
  step "looking at the menu $1"
  park_mouse
  poll_running "$game" frame menu_fills && pass "$1 the menu fills the window ($rect)" || {
    keep_shot fullscreen
    abort "$1 the menu is not where it belongs in $rect: $(menu_seen)"
  }
  step "resting the mouse on the menu $1"
  xdotool mousemove --window "$window" $(at $rest)
  poll_running "$game" frame hand_at $rest && pass "$1 the hand is drawn at the mouse" || {
    keep_shot fullscreen
    abort "$1 no hand at the mouse: palm $(pixel $(at $rest 8 16)), beside it $(pixel $(at $rest -5 5))"
  }
}

# start_new_player: the sample at its menu in a window of the size it opens with, measured, for a new player
# (the last one's settings keep the full screen it ended in).
start_new_player() {
  use_sample menu
  rm -rf "$work/data/VellomireSample"
  start_game sample
  wait_window "$game" sample
  step "waiting for the window's size"
  poll_running "$game" frame has_geometry "$windowed" && measure || abort "the window is at $(geometry)"
}

# shellcheck disable=SC2046,SC2086
play() {
  start_new_player
  check_menu "in a window:"
  if [ "${1:-}" = resize ]; then
    # As a window manager may do at any time: the window takes another size, here a wide one.
    step "resizing the window to 1200 x 600"
    xdotool windowsize "$window" 1200 600
    poll_running "$game" frame has_geometry "* * 1200 600" && measure || abort "the window is at $(geometry)"
    check_menu "resized to 1200 x 600:"
  fi
  switch_to "full screen" "$full"
  check_menu "full screen:"
  switch_to "a window" "$windowed"
  check_menu "back in a window:"
  switch_to "full screen" "$full"
  check_menu "full screen again:"

  step "clicking an empty spot"
  click_at $(at $empty)
  wait_frames 8
  is_gone "$game" && abort "a click on an empty spot ended the game: $(errors_of sample)"
  pass "a click on an empty spot leaves the game running"
  step "clicking Exit"
  # As click_at, but the mouse stays: the window is gone after the click.
  xdotool mousemove --window "$window" $(at $exit_button)
  wait_frames 4
  xdotool click 1
  wait_exit "$game"
  [ "$status" = 0 ] && pass "a click on Exit where it is drawn ends the game" || fail "after Exit: status $status"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(errors_of sample)"
}

without_manager() {
  window_manager_running && abort "a window manager runs on the private X server"
  play resize
}

with_manager() {
  start_window_manager
  play
}

# box_shows <class>: whether a fresh screenshot shows the Full screen box in that colour.
# shellcheck disable=SC2046
box_shows() { snap && is_at $(at $full_box_spot) "$1"; }

# The options' Full screen box shows the mode in force: unchecked in a window, checked once Shift+M has
# switched to full screen while the options are open; the first click on it then goes back to a window.
# shellcheck disable=SC2046
options_box() {
  start_new_player
  step "opening the options"
  click_at $(at $options)
  poll_running "$game" frame box_shows white && pass "in a window the Full screen box shows unchecked" ||
    abort "no unchecked Full screen box: $(pixel $(at $full_box_spot))"
  switch_to "full screen" "$full"
  step "looking at the box in full screen"
  park_mouse
  poll_running "$game" frame box_shows green && pass "after Shift+M the Full screen box shows checked" ||
    fail "after Shift+M the Full screen box: $(pixel $(at $full_box_spot))"
  step "clicking the box"
  click_at $(at $full_box)
  poll_running "$game" frame has_geometry "$windowed" && measure &&
    pass "the first click on the box goes back to a window" || abort "after the click the window is at $(geometry)"
  # The window has moved from under the parked mouse, which comes into it again, off the box, at each look
  # (a move made while the window still changes may go unseen).
  poll_running "$game" frame eval 'xdotool mousemove --window "$window" $(at $rest) && park_mouse && box_shows white' &&
    pass "back in a window the box shows unchecked" ||
    fail "back in a window the Full screen box: $(pixel $(at $full_box_spot))"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(errors_of sample)"
}

scenario "full screen without a window manager" without_manager
scenario "full screen under a window manager" with_manager
scenario "the options' Full screen box" options_box
finish
