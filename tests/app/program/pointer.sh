#!/usr/bin/env bash
# The pointer and the game agree, without a window manager and under one (openbox). In the sample's hall,
# Shift+M switches to full screen, back and to full screen again with the mouse resting on the lamp: after
# each switch the real pointer is on the lamp's place in the picture, the game draws its hand and the lamp's
# hint there before the mouse moves, and a click without moving clicks the lamp. In a game of the test's
# own, a press that comes in the same frame as a move goes to what is under the pointer where it was
# pressed, and the keys and clicks given while a loader screen shows are dropped, not acted on after the
# load.
source "$(dirname "$0")/lib.sh"

# ---- the switches in the sample's hall ------------------------------------------------------------------

# The lamp in the sample's 1024 x 768 picture; the screen, and the window's size in a window.
lamp="212 264"
full="0 0 1280 1024" windowed="* * 1024 768"

# The real pointer in window pixels, "x y".
pointer() {
  local window_at
  window_at=$(geometry) || return 1
  xdotool getmouselocation --shell | awk -v w="$window_at" \
    'BEGIN { split(w, o, " ") } /^X=/ { x = substr($0, 3) } /^Y=/ { y = substr($0, 3) } END { print x - o[1], y - o[2] }'
}
# The picture's point under window pixel (x, y), "x y" (whole picture pixels).
picture_of() {
  awk -v x="$1" -v y="$2" -v r="$rect" \
    'BEGIN { split(r, p, " "); printf "%d %d\n", (x - p[1]) * 1024 / p[3] + 0.5, (y - p[2]) * 768 / p[4] + 0.5 }'
}
# Whether the real pointer is within 2 window pixels of the picture's point (x, y).
pointer_on() {
  local want got
  want=$(at "$1" "$2") && got=$(pointer) || return 1
  awk -v a="$want" -v b="$got" 'BEGIN { split(a, p, " "); split(b, q, " ");
    exit !((p[1] - q[1]) ^ 2 <= 4 && (p[2] - q[2]) ^ 2 <= 4) }'
}
# Whether a fresh screenshot shows, at the picture's point (x, y), the game's hand (its palm, 8 right of and
# 16 below the finger tip, white) and a hint box (its lower-left corner is the mouse point: just above and
# right of it, the hall's hint_back_color).
# shellcheck disable=SC2046
hand_and_hint_at() { snap && is_at $(at "$1" "$2" 8 16) white && is_at $(at "$1" "$2" 3 -3) hint; }
# shellcheck disable=SC2046
seen_at() { echo "palm $(pixel $(at "$1" "$2" 8 16)), hint $(pixel $(at "$1" "$2" 3 -3))"; }

# settled <command...>: the window has the geometry it was switched to, the picture is measured in it anew,
# and the command holds. A window manager may give a window its old size back for a moment just after it
# took the new one.
settled() { has_geometry "$switched_to" && measure && "$@"; }
# The hand and the hint at the real pointer; the pointer's point in the picture in $mouse.
# shellcheck disable=SC2046,SC2086
hand_and_hint_at_pointer() { mouse=$(picture_of $(pointer)) && hand_and_hint_at $mouse; }

# after_switch <what>: the pointer is still on the lamp's place in the picture (it is put there once the
# window has its new size), and the game shows its hand and the lamp's hint where the pointer is, before the
# mouse moves.
# shellcheck disable=SC2046,SC2086
after_switch() {
  step "looking for the pointer $1"
  poll_running "$game" frame settled pointer_on $lamp &&
    pass "$1: the pointer stays on the lamp's place in the picture" ||
    fail "$1: the pointer is at $(pointer) in $rect, the lamp's place at $(at $lamp)"
  step "looking for the hand and the hint $1"
  local mouse=
  poll_running "$game" frame settled hand_and_hint_at_pointer &&
    pass "$1: the hand and the lamp's hint are at the pointer" || {
    keep_shot pointer
    fail "$1: nothing at the pointer (picture $mouse): $(seen_at $mouse)"
  }
}

# shellcheck disable=SC2046,SC2086
switches() {
  [ "$1" = manager ] && start_window_manager
  use_sample
  # A new player: the last one's settings keep the full screen it ended in.
  rm -rf "$work/data/VellomireSample"
  cat >>"$work/sample/Assets/Locations/Hall/Scripts/hall.lua" <<LUA
-- Every click the hall counts goes to the test's log with the object's name.
local counted = Count
function Count(id)
  local f = io.open('$log', 'a') f:write('clicked ', object.getName(id), '\n') f:close()
  counted(id)
end
LUA
  start_game sample
  wait_window "$game" sample
  wait_hall
  measure
  step "resting the mouse on the lamp"
  xdotool mousemove --window "$window" $(at $lamp)
  poll_running "$game" frame hand_and_hint_at $lamp || abort "no hand and hint at the lamp: $(seen_at $lamp)"

  switch_to "full screen" "$full"
  after_switch "in full screen"
  switch_to "a window" "$windowed"
  after_switch "back in a window"
  switch_to "full screen" "$full"
  after_switch "in full screen again"

  step "clicking without moving"
  xdotool click 1
  wait_line "$game" sample "$log" "clicked Lamp" script "the click on the lamp"
  pass "a click without moving clicks the lamp"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(errors_of sample)"
}

# ---- presses and loads in a game of the test's own ------------------------------------------------------

# The room's red square A and green square B (200 x 200 around these window pixels) on a cyan wall.
square_a="312 384" square_b="712 384"
# shellcheck disable=SC2086
room_shows() { looks $square_b green && is_at 512 150 cyan; }

# A game whose level "Main" loads behind a loader screen and holds its load while the file "load_hold" exists,
# until the test makes the file "load_release". Its room writes "A", "B" and "wall" to the log on clicks,
# "escape" on Escape and loads the level again on Enter; the application writes "shift_m" on Shift+M. While
# the file "slow" exists each frame takes 150 ms of the processor, so that what comes in a frame comes
# together.
make_presses_game() {
  make_game presses ""
  local assets="$work/presses/Assets"
  mkdir -p "$assets/Levels/Main/Scripts"
  cat >"$assets/Application/Application.xml" <<XML
<APPLICATION on_shift_m="$(write shift_m)"
             on_update="$(slow_frames)">
  <LOADER_SCREENS><L name="loading" guipack="Loading" progressbar="Loading/Bar"/></LOADER_SCREENS>
</APPLICATION>
XML
  add_frame_probe "$assets/Application/Application.xml"
  write_room "$assets" "level.load('Main')"
  cat >"$assets/Levels/Main/level.xml" <<XML
<LEVEL name="Main" loader_screen="loading" start_location="Room">
  <LOCATIONS><LOCATION name="Room"/></LOCATIONS>
  <SCRIPTS><S name="hold.lua"/></SCRIPTS>
</LEVEL>
XML
  cat >"$assets/Levels/Main/Scripts/hold.lua" <<LUA
local hold = io.open('$work/load_hold')
if hold then
  hold:close()
  $(write holding)
  local start = os.clock()
  while os.clock() - start < 120 do
    local released = io.open('$work/load_release')
    if released then released:close() break end
  end
  os.remove('$work/load_hold')
  os.remove('$work/load_release')
  $(write released)
end
LUA
  sed -i 's|<CONFIG |<CONFIG start_level="Main" |' "$work/game/config.xml"
}

# held_load <what> <number>: while the load (the game's <number>th) holds, Escape, Shift+M, a typed M and a
# click on B; then the load goes on, and none of them may reach the game.
# shellcheck disable=SC2086
held_load() {
  wait_count holding "$2" "the level's script holding the load ($1)"
  local before
  before=$(input_lines)
  step "pressing keys and clicking while the loader screen shows ($1)"
  xdotool windowfocus "$window"
  xdotool key Escape shift+m m
  xdotool mousemove --window "$window" $square_b click 1
  touch "$work/load_release"
  wait_count released "$2" "the level's script letting go ($1)"
  poll_running "$game" frame room_shows || abort "the room did not show after the load ($1)"
  # Time for what was held to come through, had it been kept.
  wait_frames 8
  [ "$(input_lines)" = "$before" ] && pass "$1: what was pressed during the load is dropped" ||
    fail "$1: acted on after the load: $(input_after "$before")"
}

# click_through <square> <name>: moves to the square and presses in the same instant; the press must go
# to the square.
# shellcheck disable=SC2086
click_through() {
  local count
  count=$(count_lines "$log" "$2")
  xdotool mousemove --window "$window" $1 click 1
  step "waiting for the click on $2"
  if poll_running "$game" script has_line_count "$2" $((count + 1)); then
    pass "a press in the frame of the move reaches $2"
  else
    fail "a press in the frame of the move did not reach $2: $(tail -n 4 "$log" | tr '\n' ' ')"
  fi
}

# shellcheck disable=SC2086
presses() {
  [ "$1" = manager ] && start_window_manager
  make_presses_game
  touch "$work/load_hold"
  start_game presses
  wait_window "$game" presses
  held_load "the start-up level" 1
  step "pressing Escape after the load"
  xdotool windowfocus "$window"
  xdotool key Escape
  wait_line "$game" presses "$log" escape script "Escape after the load"
  pass "Escape after the load reaches the room"

  step "loading the level again with Enter"
  touch "$work/load_hold"
  xdotool key Return
  held_load "a level loaded from a key press" 2

  step "resting the mouse on A in slow frames"
  touch "$work/slow"
  xdotool mousemove --window "$window" $square_a
  wait_frames 3
  click_through "$square_b" B
  click_through "$square_a" A
  click_through "$square_b" B
  click_through "$square_a" A
  rm -f "$work/slow"
  ! grep -q "Panic" "$work/presses.err" && pass "the game reported nothing" ||
    fail "the game reported: $(errors_of presses)"
}

without_manager() {
  window_manager_running && abort "a window manager runs on the private X server"
  "$1" none
}
with_manager() { "$1" manager; }
switches_alone() { without_manager switches; }
switches_managed() { with_manager switches; }
presses_alone() { without_manager presses; }
presses_managed() { with_manager presses; }

scenario "switches without a window manager" switches_alone
scenario "switches under a window manager" switches_managed
scenario "presses and loads without a window manager" presses_alone
scenario "presses and loads under a window manager" presses_managed
finish
