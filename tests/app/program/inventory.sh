#!/usr/bin/env bash
# The sample's inventory and name field, played with the mouse and the keyboard: a click on the hall's key
# picks it up ("layoutWindow.addItemLocation"): the key leaves the hall, a copy of it shows in the HUD's
# inventory and the label above counts one item ("textControl.setText"); a click on the copy runs the
# inventory's on_item_click with the item's name, which puts the key back, empties the inventory and writes
# the name to the file VELLOMIRE_SAMPLE_LOG names; a name typed into the name field, "é" included, with one
# Backspace, then Enter, is read back with "textControl.getText" into that file exactly; nothing is reported.
source "$(dirname "$0")/lib.sh"

# Window pixels: the key's shaft in the hall (the key spans x 214..310, y 420..468) and in the inventory's
# first cell (the inventory spans x 422..722, y 679..759, its first cell x 430..526, y 687..735); the label
# above the inventory (x 472..672, y 646..674); the name field (x 440..640, y 390..420).
key="274 444" item="490 711" label="200x28+472+646" name_field="540 405"
sample_log="$work/sample.log"
first="$work/first.ppm"

# The number of the label's pixels that differ between the first screenshot and the last.
label_changed() { differing "$first" "$shot" "$label"; }
# shellcheck disable=SC2086
picked_up() { looks $key wall && is_at $item yellow && [ "$(label_changed)" -gt 20 ]; }
# shellcheck disable=SC2086
put_back() { looks $key yellow && is_at $item dark && [ "$(label_changed)" -lt 3 ]; }

# shellcheck disable=SC2086
inventory() {
  use_sample
  rm -f "$sample_log"
  # A French keyboard, on which "é" has a key of its own: xdotool then types it without mapping a spare key
  # to it for the moment of the press, a mapping that a busy game may read only after it is undone.
  setxkbmap -display "$DISPLAY" fr || abort "setxkbmap could not set the French keyboard"
  start_game sample env "VELLOMIRE_SAMPLE_LOG=$sample_log"
  wait_window "$game" sample
  wait_hall $key yellow
  wait_frames 4
  snap && cp "$shot" "$first"
  is_at $item dark && pass "the key hangs in the hall and the inventory is empty" ||
    abort "first frame: inventory $(pixel $item)"

  step "clicking the key"
  click_at $key
  poll_running "$game" frame picked_up &&
    pass "a click on the key takes it from the hall into the inventory, and the label counts it" || {
    keep_shot inventory
    abort "after the click: hall $(pixel $key), inventory $(pixel $item), label $(label_changed) pixels changed"
  }

  step "clicking the key's copy in the inventory"
  click_at $item
  wait_line "$game" sample "$sample_log" "Put back: Key" script "the item's name in $sample_log"
  pass "a click on the copy runs on_item_click with its name"
  poll_running "$game" frame put_back && pass "the key is back in the hall, the inventory empty, the label as before" || {
    keep_shot inventory
    fail "after the put-back: hall $(pixel $key), inventory $(pixel $item), label $(label_changed) pixels changed"
  }

  step "typing a name"
  click_at $name_field
  wait_frames 4
  xdotool windowfocus "$window"
  # The letters are all sent when xdotool returns; a few frames take them.
  xdotool type --delay 40 "Renée!"
  wait_frames 6
  xdotool key BackSpace
  wait_frames 4
  xdotool key Return
  step "waiting for the typed name in $sample_log"
  poll_running "$game" script grep -q "^Name: " "$sample_log" || abort "Enter logged no name: $(errors_of sample)"
  has_line "$sample_log" "Name: Renée" &&
    pass "Enter reads the name back with textControl.getText, é included, the Backspace applied" ||
    fail "the name read back is not \"Renée\": $(grep "^Name: " "$sample_log")"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  [ "$(grep -c . "$sample_log")" = 2 ] || fail "the log holds more: $(cat "$sample_log")"
  ! grep -q "Panic" "$work/sample.err" && ! grep -q "dropped" "$work/sample.out" &&
    pass "the sample reported nothing" || fail "the sample reported: $(errors_of sample) $(grep "dropped" "$work/sample.out")"
}

scenario "the sample's inventory and name field" inventory
finish
