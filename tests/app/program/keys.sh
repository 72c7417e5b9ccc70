#!/usr/bin/env bash
# Keys and presses as the player gives them, without a window manager and under one (openbox). A key
# released while the left Alt is held, or while the window has lost the focus, is up in the game: a plain M
# afterwards is no Shift+M. The presses, clicks and keys given from the moment a saved game's load is asked
# for are dropped, not acted on after the load, with a loader screen and without one.
source "$(dirname "$0")/lib.sh"

# The room's red square A and green square B (200 x 200 around these window pixels) on a cyan wall.
square_a="312 384" square_b="712 384"
# shellcheck disable=SC2086
room_shows() { looks $square_b green && is_at 512 150 cyan; }

# make_keys_game: a game whose level "Main" (behind the loader screen "loading" in the level "Shown") starts
# in a room that writes "A", "B" and "wall" to the log on clicks, "escape" on Escape and loads the saved
# game "quick" on Enter. The application writes "shift_m" on Shift+M, saves "quick" on Shift+H and writes
# "loaded" once a load is over. While the file "slow" exists each frame takes 150 ms of the processor, so
# that what comes in a frame comes together.
make_keys_game() {
  make_game keys ""
  local assets="$work/keys/Assets"
  mkdir -p "$assets/Levels/Main" "$assets/Levels/Shown"
  cat >"$assets/Application/Application.xml" <<XML
<APPLICATION on_load="if profile.getCount() == 0 then profile.create('P') end profile.setCurrent('P')"
             on_shift_m="$(write shift_m)" on_shift_h="game.saveState('quick')"
             on_load_state="$(write loaded)"
             on_update="$(slow_frames)">
  <LOADER_SCREENS><L name="loading" guipack="Loading" progressbar="Loading/Bar"/></LOADER_SCREENS>
</APPLICATION>
XML
  add_frame_probe "$assets/Application/Application.xml"
  write_room "$assets" "game.loadState('quick')"
  echo '<LEVEL name="Main" start_location="Room"><LOCATIONS><LOCATION name="Room"/></LOCATIONS></LEVEL>' \
    >"$assets/Levels/Main/level.xml"
  echo '<LEVEL name="Shown" loader_screen="loading" start_location="Room"><LOCATIONS><LOCATION name="Room"/></LOCATIONS></LEVEL>' \
    >"$assets/Levels/Shown/level.xml"
  sed -i "s|<CONFIG |<CONFIG start_level=\"${1:-Main}\" |" "$work/game/config.xml"
}

start_keys_game() {
  [ "$1" = manager ] && start_window_manager
  rm -rf "$work/data"
  make_keys_game "${2:-}"
  start_game keys
  wait_window "$game" keys
  poll_running "$game" frame room_shows || abort "the room did not show"
  xdotool windowfocus "$window"
}

# plain_m_is_plain <what>: M, then Escape; once Escape is there, M has come too, and it must not have been
# Shift+M.
plain_m_is_plain() {
  local escapes shifts
  escapes=$(count_lines "$log" escape)
  shifts=$(count_lines "$log" shift_m)
  xdotool key m Escape
  wait_count escape $((${escapes:-0} + 1)) "Escape after M ($1)"
  [ "$(count_lines "$log" shift_m)" = "${shifts:-0}" ] && pass "$1: a plain M afterwards is no Shift+M" ||
    fail "$1: a plain M afterwards ran Shift+M"
}

# shellcheck disable=SC2086
releases() {
  start_keys_game "$1"
  step "Shift+M"
  xdotool key shift+m
  wait_count shift_m 1 "Shift+M"
  pass "Shift+M runs the application's on_shift_m"

  step "Shift down, Alt down, Shift up, Alt up"
  xdotool keydown shift keydown Alt_L keyup shift keyup Alt_L
  plain_m_is_plain "Shift released while Alt is held"

  step "Shift and Alt held while the focus goes to the root window"
  xdotool keydown shift keydown Alt_L
  local root
  root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
  xdotool windowfocus "$root" keyup Alt_L keyup shift
  xdotool windowfocus "$window"
  plain_m_is_plain "Shift released while the window had no focus"
  ! grep -q "Panic" "$work/keys.err" && pass "the game reported nothing" ||
    fail "the game reported: $(errors_of keys)"
}

save_file() { find "$work/data" -name quick.sav 2>/dev/null | grep -q .; }

# shellcheck disable=SC2086
load_presses() {
  start_keys_game "$1" "$2"
  step "saving"
  xdotool key shift+h
  poll_running "$game" script save_file || abort "no saved game after Shift+H: $(errors_of keys)"

  step "asking for the load with Enter and clicking B in the same slow frame"
  touch "$work/slow"
  wait_frames 2
  local before
  before=$(input_lines)
  xdotool mousemove --window "$window" $square_a
  xdotool key Return mousemove --window "$window" $square_b click 1 key Escape
  wait_count loaded 1 "the load"
  rm -f "$work/slow"
  # Time for what was pressed to come through, had it been kept.
  wait_frames 8
  [ "$(input_lines)" = "$before" ] && pass "what was pressed once the load was asked for is dropped" ||
    fail "acted on: $(input_after "$before")"

  step "clicking B after the load"
  xdotool mousemove --window "$window" $square_b click 1
  wait_count B 1 "the click on B after the load"
  pass "a click after the load reaches B"
  ! grep -q "Panic" "$work/keys.err" && pass "the game reported nothing" ||
    fail "the game reported: $(errors_of keys)"
}

without_manager() {
  window_manager_running && abort "a window manager runs on the private X server"
  "$@"
}
releases_alone() { without_manager releases none; }
releases_managed() { releases manager; }
load_alone() { without_manager load_presses none Main; }
load_managed() { load_presses manager Main; }
load_shown_alone() { without_manager load_presses none Shown; }

scenario "released keys without a window manager" releases_alone
scenario "released keys under a window manager" releases_managed
scenario "presses while a saved game loads, without a loader screen" load_alone
scenario "presses while a saved game loads, without a loader screen, under a window manager" load_managed
scenario "presses while a saved game loads behind its loader screen" load_shown_alone
finish
