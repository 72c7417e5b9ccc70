#!/usr/bin/env bash
# The camera a script placed survives Shift+M: in the sample's hall, with the camera moved 100 units to the
# right by a script, the lamp is drawn 100 pixels left of its place, in full screen and back in the window.
source "$(dirname "$0")/lib.sh"

# The window's width on the screen.
width() { xdotool getwindowgeometry --shell "$window" 2>/dev/null | sed -n 's/^WIDTH=//p'; }
has_width() { [ "$(width)" = "$1" ]; }

# switch_to <what> <width>: Shift+M in the window; waits until the window has that width.
switch_to() {
  step "switching to $1 with Shift+M"
  xdotool windowfocus "$window"
  xdotool key shift+m
  poll_running "$game" frame has_width "$2" || abort "Shift+M: the window is $(width) wide, not $2"
}

camera_stays() {
  use_sample
  # A trigger file makes the hall's script move the camera once.
  local move="if not cameraMoved then local f = io.open('$work/move') if f then f:close() cameraMoved = true "
  move+="camera.setPosition(612, 384) end end"
  sed -i "s|on_update=\"|on_update=\"$move |" "$work/sample/Assets/Application/Application.xml"
  start_game sample
  wait_window "$game" sample
  wait_hall
  looks 112 264 yellow && abort "the lamp is at 112;264 before the camera moved"
  step "moving the camera"
  touch "$work/move"
  poll_running "$game" frame looks 112 264 yellow && pass "the moved camera shows the lamp 100 pixels left" ||
    abort "the moved camera does not show the lamp at 112;264: $(pixel 112 264)"
  switch_to "full screen" 1280
  switch_to "a window" 1024
  wait_frames 4
  if looks 112 264 yellow; then
    pass "back in the window the lamp is where the moved camera shows it"
  else
    keep_shot camera
    fail "back in the window the lamp is not at 112;264 ($(pixel 112 264)), at 212;264: $(pixel 212 264)"
  fi
}

scenario "the camera after Shift+M" camera_stays
finish
