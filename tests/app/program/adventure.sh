#!/usr/bin/env bash
# The sample played from its main menu as a player would, through the window only: a profile made by its
# typed name and Enter (a name holding "é", "/" and ".." is a name only: its folder is "prof_<n>" inside
# "Profiles"), an empty and a repeated name each leave a message on the menu, New game opens the hall, the
# key goes into the inventory, Escape opens the save menu where the game is saved into slot 1, and its Quit
# button ends the game with status 0. A second start finds the profile current, and the save menu's Load
# brings the key back into the inventory. The sound goes to OpenAL Soft's wave writer, which must hold the
# music. Nothing is reported on stderr in either run. The sample is also packed into an Assets.zip of
# stored entries, from which the game reaches its menu.
source "$(dirname "$0")/lib.sh"

# Window pixels: the menu's background below its message line; the message line; the New game button and
# the name field of the menu; the hall's key and the inventory's first cell (see inventory.sh); in the save
# menu, the first slot, the Save and the Load buttons; the main menu's Load and Options buttons; in the
# options, the check box of the window system's pointer (a spot of it beside the mouse) and Back.
menu_spot="512 740" message="800x32+112+668" new_game="212 204" name_field="732 424" menu_load="212 274"
options="212 344" cursor_box="242 414" cursor_box_spot="232 404" options_back="512 534"
key="274 444" item="490 711" door="912 404" ladder="212 324" chest="712 584" slot1="512 230" save_button="382 404" load_button="512 404" quit="512 484"
name="Zoé/../x"
profiles="$work/data/VellomireSample/Profiles"
wave="$work/sound.wav"
first="$work/first.ppm"

# Mid-way down the stairs: the hall's wall still at the top, the cellar's stone come in at the bottom.
mid_slide() { snap && is_at 760 60 wall && is_at 760 740 cellar; }
# In the dark cellar with the mouse at (300, 200): lit just below the mouse, dark far from it.
hole_at_mouse() { snap && is_at 300 240 cellar && is_at 760 200 dark; }

# Sound to a wave file: OpenAL Soft reads its settings from the file ALSOFT_CONF names.
use_wave() {
  cat >"$work/alsoft.conf" <<CONF
[general]
channels=mono
sample-type=int16
frequency=22050
[wave]
file=$wave
CONF
  export ALSOFT_DRIVERS=wave ALSOFT_CONF="$work/alsoft.conf"
}

# Whether the last screenshot shows the menu's background at its spot.
# shellcheck disable=SC2086
menu_shows() { looks $menu_spot menu; }
message_changed() { [ "$(differing "$first" "$shot" "$message")" -gt 20 ]; }
save_file() { [ -f "$profiles/prof_1/slot1.sav" ]; }
# No panic on stderr (the runs set VELLOMIRE_PANIC=stderr).
no_panic() {
  ! grep -q -e Panic -e 'ERROR: AddressSanitizer' -e 'runtime error:' "$work/$1.err" && pass "$1: nothing reported on stderr" ||
    fail "$1 reported: $(grep -A12 -e Panic -e ERROR -e 'runtime error' "$work/$1.err" | head -n 30)"
}

# Waits for the main menu and gives the window the input focus (no window manager gives it).
wait_menu() {
  wait_window "$game" "$1"
  xdotool windowfocus --sync "$window" 2>/dev/null
  step "waiting for the menu"
  poll_running "$game" frame menu_shows || { keep_shot "$1"; abort "no menu: $(pixel $menu_spot)"; }
}

# Types text into the field at the spot, then Enter.
type_name() {
  click_at $name_field
  [ -n "$1" ] && xdotool type --delay 60 "$1"
  wait_frames 4
  xdotool key Return
}

# shellcheck disable=SC2086
first_run() {
  use_sample menu
  use_wave
  setxkbmap -display "$DISPLAY" fr || abort "setxkbmap could not set the French keyboard"
  start_game first
  wait_menu first
  pass "the menu shows after the logos"
  snap && cp "$shot" "$first"

  step "an empty name"
  type_name ""
  poll_running "$game" frame eval 'snap && message_changed' &&
    pass "an empty name leaves a message on the menu" || fail "no message for an empty name"

  step "a new profile by its typed name"
  type_name "$name"
  poll_running "$game" frame eval '[ -d "$profiles/prof_1" ]' && pass "Enter made a profile folder" ||
    abort "no profile folder after Enter: $(ls -R "$profiles" 2>&1 | head)"
  [ -z "$(find "$work/data" -name x)" ] && [ -z "$(ls "$profiles" | grep -v -e '^prof_[01]$' -e '^profiles.bin$')" ] &&
    pass "the typed name made no folder of its own" || fail "the personal folder holds: $(find "$work/data")"

  step "a repeated name"
  snap && cp "$shot" "$first"
  type_name "$name"
  poll_running "$game" frame eval 'snap && message_changed' &&
    pass "a taken name leaves a message on the menu" || fail "no message for a taken name"

  step "the options"
  click_at $options
  poll_running "$game" frame eval '! menu_shows' || abort "Options opened nothing"
  click_at $cursor_box
  click_at $options_back
  poll_running "$game" frame menu_shows || abort "Back did not lead to the menu"
  grep -q 'use_system_cursor="1"' "$profiles/prof_1/settings.xml" &&
    pass "the options are kept in the player's settings" || fail "settings: $(cat "$profiles/prof_1/settings.xml")"
  # Opened again, the options show the box checked; a click gives the drawn pointer back for the
  # screenshots to come.
  click_at $options
  poll_running "$game" frame eval 'looks $cursor_box_spot green' && pass "the pointer box shows checked" ||
    fail "the pointer box: $(pixel $cursor_box_spot)"
  click_at $cursor_box
  click_at $options_back
  poll_running "$game" frame menu_shows || abort "Back did not lead to the menu"

  step "New game"
  click_at $new_game
  wait_hall
  pass "New game opens the hall"

  step "the key"
  click_at $key
  poll_running "$game" frame eval 'looks $key wall && is_at $item yellow' &&
    pass "the key went into the inventory" || fail "the key: $(pixel $key), the cell: $(pixel $item)"

  step "down to the cellar"
  click_at $door
  poll_running "$game" frame mid_slide && pass "the door opens: a slide from the hall to the cellar, mid-way" ||
    fail "no slide mid-way: top $(pixel 760 60), bottom $(pixel 760 740)"
  xdotool mousemove --window "$window" 300 200
  poll_running "$game" frame hole_at_mouse && pass "the cellar is dark but for the light at the mouse" ||
    { keep_shot cellar; fail "the cellar's light: at the mouse $(pixel 300 240), away $(pixel 760 200)"; }
  xdotool mousemove --window "$window" 600 500
  poll_running "$game" frame eval 'snap && is_at 600 540 cellar && ! is_at 300 240 cellar' &&
    pass "the light follows the mouse" || fail "the light stayed: $(pixel 600 540), $(pixel 300 240)"

  step "the chest"
  click_at $chest
  wait_frames 4

  step "up to the hall"
  click_at $ladder
  wait_hall
  pass "the ladder leads back to the hall"

  step "saving into slot 1"
  xdotool key Escape
  poll_running "$game" frame eval '! looks 212 264 yellow' || abort "Escape opened no save menu"
  click_at $slot1
  click_at $save_button
  poll_running "$game" script save_file && pass "the game was saved into slot 1" || abort "no slot1.sav"

  step "Quit"
  wait_hall
  xdotool key Escape
  poll_running "$game" frame eval '! looks 212 264 yellow' || abort "Escape opened no save menu"
  click_at $quit
  wait_exit "$game"
  [ "$status" = 0 ] && pass "Quit ends the game with status 0" || fail "Quit: status $status: $(errors_of first)"
  no_panic first
  # The music is heard from the start: the wave file holds sound, not silence.
  python3 - "$wave" <<'PY' && pass "the wave output holds the music" || fail "the wave output is silent"
import sys, struct, array
# RIFF chunks: "fmt " (OpenAL Soft writes the extensible form) and "data".
data = open(sys.argv[1], 'rb').read()
at, fmt, samples = 12, None, None
while at + 8 <= len(data):
    kind, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + size]
    if kind == b'fmt ':
        fmt = struct.unpack('<HHIIHH', body[:16])
    elif kind == b'data':
        samples = array.array('h', body[:len(body) // 2 * 2])
    at += 8 + size + (size & 1)
assert fmt and fmt[1] == 1 and fmt[2] == 22050 and fmt[5] == 16, fmt
first_seconds = samples[: 22050 * 20]
sys.exit(0 if max(abs(s) for s in first_seconds) > 500 else 1)
PY

  step "the second start"
  start_game second
  wait_menu second
  grep -qF "Profile: $name," "$work/second.out" && pass "the profile is current at the next start" ||
    fail "current profile: $(grep Profile "$work/second.out")"
  click_at $menu_load
  poll_running "$game" frame eval '! menu_shows' || abort "Load opened no save menu"
  click_at $slot1
  click_at $load_button
  wait_hall "$(echo $item | cut -d' ' -f1)" "$(echo $item | cut -d' ' -f2)" yellow
  looks $key wall && pass "loading slot 1 brings back the hall with the key in the inventory" ||
    fail "after the load the key is at its place: $(pixel $key)"
  close_window "$window"
  wait_exit "$game"
  no_panic second
}

# The sample from an Assets.zip of stored entries beside a config.xml naming its folder.
from_archive() {
  use_sample menu
  (cd "$work/sample" && python3 -c '
import os, zipfile
with zipfile.ZipFile("Assets.zip", "w", zipfile.ZIP_STORED) as z:
    for root, dirs, files in os.walk("Assets"):
        for f in sorted(files):
            path = os.path.join(root, f)
            z.write(path, os.path.relpath(path, "Assets"))
' && rm -rf Assets) || abort "could not pack the sample"
  start_game archive
  wait_menu archive
  pass "the game reaches its menu from Assets.zip"
  close_window "$window"
  wait_exit "$game"
  no_panic archive
}

scenario "playing the sample from its menu" first_run
scenario "the sample from Assets.zip" from_archive
finish
