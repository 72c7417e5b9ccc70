#!/usr/bin/env bash
# Damaged player files of the game executable. The sample's players, made by the program itself (its player
# "Player" with a saved game, and "Other"), survive a "profiles.bin" damaged in any way: one bit of a folder
# name flipped, the file cut short or its count zeroed ends the start-up with a message naming the file, and
# a digit flipped into another folder's name keeps the entry (in a folder made again) and lists the folder
# with the player's files under its own name; every file of the players' folders stays. A player's
# settings.xml asking for a resolution the device refuses still starts the game, and stays as it was.
source "$(dirname "$0")/lib.sh"

player="$work/data/VellomireSample/Profiles"
# The players' folder as the program left it after the first scenario; each later one starts from it.
good="$work/players.good"
restore() {
  [ -d "$good" ] || abort "no players from the first scenario"
  rm -rf "$player"
  cp -a "$good" "$player"
}
# Every file of the players' folders with its checksum ("profiles.bin" aside), and what it was.
inventory() { (cd "$player" && find . -type f ! -name profiles.bin -exec md5sum {} + | sort); }
before="$work/inventory.before"

# The HUD's Save button and the sample's saved game.
save="67 27"
save_file() { [ -f "$player/prof_0/slot1.sav" ]; }

real_players() {
  use_sample
  # The sample makes "Player" current on its first start; the second player comes from a script too.
  sed -i "s|on_load=\"|on_load=\"if not profile.exists('Other') then profile.create('Other') end |" \
    "$work/sample/Assets/Application/Application.xml"
  start_game first
  wait_window "$game" first
  wait_hall
  step "clicking Save"
  # shellcheck disable=SC2086
  click_at $save
  poll_running "$game" script save_file || abort "no saved game after Save: $(errors_of first)"
  step "closing the first start"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || abort "the first start: status $status"
  [ -d "$player/prof_1" ] || abort "no folder for Other: $(ls -R "$player")"
  cp "$player/prof_0/slot1.sav" "$player/prof_1/slot1.sav"
  local expected
  expected=$(printf '\002\000\000\000\006\000\000\000prof_0\006\000\000\000P\000l\000a\000y\000e\000r\000\006\000\000\000prof_1\005\000\000\000O\000t\000h\000e\000r\000\006\000\000\000P\000l\000a\000y\000e\000r\000' | od -An -tx1)
  [ "$(od -An -tx1 "$player/profiles.bin")" = "$expected" ] ||
    abort "profiles.bin: $(od -An -c "$player/profiles.bin")"
  inventory >"$before"
  cp -a "$player" "$good"
  pass "the program made two players, one with a saved game"
}

# damage <name> <how>: a copy of the good list damaged by <how> (a command run on the file) is started on;
# the start-up must end with status 1 and the message, and leave every file as it was. A game that comes
# up instead is closed, as a player would, before the files are looked at.
damage() {
  restore
  "${@:2}" "$player/profiles.bin"
  cp "$player/profiles.bin" "$work/damaged.bin"
  start_game "$1"
  step "waiting for the start on $1 to end"
  # Until it ends or makes its window, counted in its work.
  poll_running "$game" startup has_line "$work/$1.out" "Window created"
  if ! is_gone "$game"; then
    fail "$1: the game came up on the damaged list"
    wait_window "$game" "$1"
    close_window "$window"
  fi
  wait_exit "$game"
  [ "$status" = 1 ] && pass "$1: the start-up ends with status 1" || fail "$1: status $status"
  grep -q "Error loading profiles: $player/profiles.bin: " "$work/$1.err" &&
    pass "$1: the message names the file" || fail "$1: the message: $(errors_of "$1")"
  cmp -s "$player/profiles.bin" "$work/damaged.bin" && pass "$1: profiles.bin is left as it was" ||
    fail "$1: profiles.bin changed"
  inventory | cmp -s - "$before" && pass "$1: every file of the players' folders is there" ||
    fail "$1: files changed: $(inventory | diff "$before" - | tail -n 5)"
}
# set_byte <offset> <octal byte> <file>; cut <size> <file>
set_byte() { printf "\\$2" | dd of="$3" bs=1 seek="$1" conv=notrunc status=none; }
flip_folder() { set_byte 8 060 "$1"; } # "prof_0" read as "0rof_0"
zero_count() { set_byte 0 000 "$1"; }
cut_short() { truncate -s 30 "$1"; }

damaged_lists() {
  damage flipped flip_folder
  damage zeroed zero_count
  damage cut cut_short
}

# The digit of "prof_0" flipped to "prof_2": a list in good order that no longer names the player's folder.
# The menu (its list in the file VELLOMIRE_SAMPLE_LOG names) shows the player, the other player and the
# folder taken back.
other_log="$work/other.log"
listed_three() {
  [ "$(tail -n 3 "$other_log" 2>/dev/null)" = "$(printf 'profile %s\n' "Player (current)" Other prof_0)" ]
}
other_folder() {
  use_sample menu
  restore
  set_byte 13 062 "$player/profiles.bin"
  rm -f "$other_log"
  start_game other env "VELLOMIRE_SAMPLE_LOG=$other_log"
  wait_window "$game" other
  step "waiting for the menu's list"
  poll_running "$game" load listed_three && pass "the menu lists the player, the other player and the folder taken back" ||
    fail "the menu lists: $(tail -n 3 "$other_log" 2>&1)"
  grep -qx "The folder $player/prof_0 holds a player's files but is in no list: it is listed as the player \"prof_0\"" \
    "$work/other.out" && pass "the console names the folder taken back" || fail "console: $(tail -n 5 "$work/other.out")"
  step "closing the start on another folder"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "a list naming another folder starts" || fail "the start on another folder: status $status"
  [ -z "$(inventory | comm -13 - "$before")" ] && [ -d "$player/prof_2" ] &&
    pass "the folder the list no longer names is kept with its files, the one it names is made again" ||
    fail "files changed: $(inventory | diff "$before" - | tail -n 5)"
  local expected
  expected=$(printf '\003\000\000\000\006\000\000\000prof_2\006\000\000\000P\000l\000a\000y\000e\000r\000\006\000\000\000prof_1\005\000\000\000O\000t\000h\000e\000r\000\006\000\000\000prof_0\006\000\000\000p\000r\000o\000f\000_\000\060\000\006\000\000\000P\000l\000a\000y\000e\000r\000' | od -An -tx1)
  [ "$(od -An -tx1 "$player/profiles.bin")" = "$expected" ] && pass "the list written at the end holds all three" ||
    fail "profiles.bin: $(od -An -c "$player/profiles.bin")"
}

refused_resolution() {
  use_sample
  restore
  local settings='<SETTINGS xres="16384" yres="768"/>'
  echo "$settings" >"$player/prof_0/settings.xml"
  start_game wide
  wait_line "$game" wide "$work/wide.out" "Profile: Player, full screen: true" load "the player's line"
  wait_window "$game" wide
  wait_frames 2
  pass "a player's resolution the device refuses still starts the game"
  # The device may make the mode after all; where it refuses it, the console says so and names the file.
  if grep -q "DX error" "$work/wide.err"; then
    grep -q "^Display mode 16384x768 of $player/prof_0/settings.xml cannot be made; trying 1024x768$" "$work/wide.out" &&
      pass "the fallback names the player's settings file" || fail "no fallback line: $(tail -n 5 "$work/wide.out")"
  else
    pass "the device made the player's mode"
  fi
  step "closing the wide start"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the wide start ends with status 0" || fail "the wide start: status $status"
  [ "$(cat "$player/prof_0/settings.xml")" = "$settings" ] && pass "the player's settings file is left as it was" ||
    fail "settings.xml: $(cat "$player/prof_0/settings.xml")"
}

# The player's folder moved elsewhere by hand and a link left in its place: the player plays, but Save writes
# nothing through the link. The save is refused with a message naming the folder, and nothing where the link
# leads changes (a killed save's temporary file there stays); the link stays.
moved_files() { (cd "$work/moved" && find . -exec ls -ld --time-style=+%s.%N {} + | sort && find . -type f -exec md5sum {} + | sort); }
saved_refused() { grep -qF "Error saving state to file: the player's folder $player/prof_0 is a link: nothing is written through it" "$work/linked.err"; }
linked_folder() {
  use_sample
  restore
  rm -rf "$work/moved"
  mv "$player/prof_0" "$work/moved"
  ln -s "$work/moved" "$player/prof_0"
  echo cut >"$work/moved/.vmtmp-Ab12Cd"
  moved_files >"$work/moved.before"
  start_game linked
  wait_window "$game" linked
  wait_hall
  step "clicking Save"
  # shellcheck disable=SC2086
  click_at $save
  poll_running "$game" script saved_refused && pass "a save through a linked player's folder is refused, naming it" ||
    fail "no refusal: $(errors_of linked)"
  step "closing the linked start"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the game goes on after the refused save" || fail "the linked start: status $status"
  moved_files | cmp -s - "$work/moved.before" && pass "nothing changed where the link leads" ||
    fail "changed: $(moved_files | diff "$work/moved.before" - | tail -n 5)"
  [ "$(readlink "$player/prof_0")" = "$work/moved" ] && pass "the link stays" || fail "prof_0: $(ls -l "$player")"
}

scenario "the program's own players" real_players
scenario "profiles.bin damaged" damaged_lists
scenario "profiles.bin naming another folder" other_folder
scenario "a resolution the device refuses" refused_resolution
scenario "a player's folder that is a link" linked_folder
finish
