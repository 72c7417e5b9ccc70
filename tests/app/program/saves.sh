#!/usr/bin/env bash
# Saved games in the sample, played with the mouse: "Save" keeps the game in the player's profile, the crate
# is moved, "Load" brings it back where it was saved, and the hall's objects react as before; after a
# restart the save is still there ("game.isSaveExists" of the slot is true).
source "$(dirname "$0")/lib.sh"

# Window pixels: the HUD's Save and Load buttons (top left), the crate, its place after one move, the lamp.
save="67 27" load="177 27" crate="542 544" moved="742 544" lamp="212 264"
# What game.isSaveExists said of the sample's slot at the start of the game (see add_exists_probe).
exists="$work/exists"

# The application's on_load writes whether the slot exists, once the sample's script has made its player
# current.
add_exists_probe() {
  local probe="local f = io.open('$exists', 'w') f:write(tostring(game.isSaveExists('slot1'))) f:close()"
  sed -i "s|on_load=\"|on_load=\"$probe |" "$work/sample/Assets/Application/Application.xml"
}
said_exists() { [ "$(cat "$exists" 2>/dev/null)" = "$1" ]; }
# Where the crate is, told by both of its places in one screenshot (the hint of a crate still under the mouse
# for a frame may cover the place it left, so the two are looked at together until they agree).
# shellcheck disable=SC2086
crate_moved() { looks $moved red && is_at $crate floor; }
# shellcheck disable=SC2086
crate_home() { looks $crate red && is_at $moved floor; }
save_file() { find "$work/data/VellomireSample/Profiles" -name slot1.sav 2>/dev/null | grep -q .; }

# shellcheck disable=SC2086
save_move_load() {
  use_sample
  add_exists_probe
  start_game saves
  wait_window "$game" saves
  wait_hall
  poll_running "$game" script said_exists false && pass "a first start has no saved game" ||
    fail "the first start said: $(cat "$exists" 2>/dev/null)"

  step "clicking Save"
  click_at $save
  poll_running "$game" script save_file && pass "Save writes the game into the player's profile" ||
    abort "no saved game after Save: $(errors_of saves)"

  step "moving the crate"
  click_at $crate
  poll_running "$game" frame crate_moved && pass "a click moves the crate" ||
    abort "the crate did not move: $(pixel $crate) / $(pixel $moved)"

  step "clicking Load"
  click_at $load
  poll_running "$game" frame crate_home && pass "Load brings the crate back where it was saved" || {
    keep_shot saves
    abort "the crate is not back: $(pixel $crate) / $(pixel $moved); $(errors_of saves)"
  }

  step "clicking the crate and the lamp after the load"
  click_at $crate
  poll_running "$game" frame crate_moved && pass "the crate moves again after the load" || {
    keep_shot saves
    fail "the crate did not move after the load: $(pixel $crate) / $(pixel $moved)"
  }
  click_at $lamp
  poll_running "$game" frame looks $lamp wall && pass "the lamp still hides when clicked" ||
    fail "the lamp did not react after the load: $(pixel $lamp)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the sample ends with status 0 after a load" || fail "close: status $status"
  ! grep -q "Panic" "$work/saves.err" && pass "saving and loading reported nothing" ||
    fail "reported: $(errors_of saves)"

  step "starting again"
  rm -f "$exists"
  start_game again
  wait_window "$game" again
  wait_hall
  poll_running "$game" script said_exists true && pass "after a restart the saved game is there" ||
    fail "after the restart game.isSaveExists said: $(cat "$exists" 2>/dev/null)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || fail "second close: status $status"
}

scenario "the sample's Save and Load buttons" save_move_load
finish
