#!/usr/bin/env bash
# The player profiles of the game executable: a damaged "profiles.bin" refuses the start-up and is left as it
# was; the sample shows its logo, then its hall; its first start creates the profile "Player", which the next
# start finds current with the settings then in force; Shift+M switches to full screen and saves it in the
# player's settings, and the start after comes up full screen. The sample says its player and full-screen
# state on stdout once its scripts ran ("Profile: Player, full screen: false"). Lists that earlier versions
# wrote start; a start killed after it made its player leaves no folder that no later start lists or
# removes; the temporary files of killed saves go at the next start; a name typed with spaces around it is
# the name without them. The menu's list is read from the file VELLOMIRE_SAMPLE_LOG names.
source "$(dirname "$0")/lib.sh"

damaged_file() {
  make_game damaged ""
  local profiles="$work/data/Pellorin/Profiles"
  mkdir -p "$profiles/prof_0" "$profiles/stray"
  # Two profiles announced, the first cut after its folder name.
  printf '\002\000\000\000\006\000\000\000prof_0' >"$profiles/profiles.bin"
  cp "$profiles/profiles.bin" "$work/damaged.bin"
  start_game damaged
  step "waiting for the damaged start-up to end"
  wait_exit "$game" startup
  [ "$status" = 1 ] && pass "a damaged profiles.bin ends the start-up with status 1" ||
    fail "damaged profiles.bin: status $status"
  grep -q "Error loading profiles" "$work/damaged.err" && pass "a damaged profiles.bin is reported" ||
    fail "damaged message: $(errors_of damaged)"
  cmp -s "$profiles/profiles.bin" "$work/damaged.bin" && [ -d "$profiles/prof_0" ] && [ -d "$profiles/stray" ] &&
    pass "a damaged profiles.bin is left as it was, with every folder" || fail "the damaged start-up changed files"
  [ ! -e "$log" ] || fail "scripts ran after the damaged profiles.bin"
}

# The sample's player folder.
player="$work/data/VellomireSample/Profiles"
said() { has_line "$work/$1.out" "Profile: Player, full screen: $2"; }
# sample_start <name>: starts the sample and waits for its line on stdout.
sample_start() {
  start_game "$1"
  wait_line "$game" "$1" "$work/$1.out" "Profile: Player, full screen: $2" load "the $1 start's player line"
}
# sample_close <name>: closes the sample's window; it must end with status 0.
sample_close() {
  wait_window "$game" "$1"
  step "closing the $1 start"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || abort "the $1 start: status $status"
}

# The logo's ring (gold), then the hall's wall, at one place of the window (1024 x 768 in the middle).
watch_ring() {
  python3 "$program_dir/watch_pixel.py" root 640 230 600 >"$work/ring.watch" &
  watcher=$!
  game_pids+=("$watcher")
  started[$watcher]=$(proc_start "$watcher")
  echo "$watcher ${started[$watcher]}" >>"$work/pids"
}
stop_watch() {
  kill_own TERM "$watcher" "${started[$watcher]}"
  wait "$watcher" 2>/dev/null
}
ring_shows() { awk '$2 > 200 && $3 > 150 && $2 - $4 > 60 { found = 1 } END { exit !found }' "$work/ring.watch"; }
wall_after_ring() {
  awk '$2 > 200 && $3 > 150 && $2 - $4 > 60 { ring = 1 }
       ring && $4 > 110 && $3 > 70 && $2 > 50 && $2 < 100 { found = 1 } END { exit !found }' "$work/ring.watch"
}

first_start() {
  use_sample
  cp -r "$(dirname "$exe")/Logos" "$work/game/Logos"
  # The logo lasts long enough that a slow first frame cannot skip it.
  sed -i 's|<CONFIG |<CONFIG logo_duration="3" |' "$work/game/config.xml"
  watch_ring
  start_game first
  step "waiting for the sample's logo"
  poll_running "$game" frame ring_shows || abort "the sample's logo did not show: $(errors_of first)"
  poll_running "$game" frame wall_after_ring && pass "the sample's logo shows, then its hall" ||
    fail "the hall did not follow the logo: $(tail -n 3 "$work/ring.watch")"
  wait_line "$game" first "$work/first.out" "Profile: Player, full screen: false" load "the first start's player line"
  pass "the first start makes the profile \"Player\" current"
  stop_watch
  sample_close first
  rm -rf "$work/game/Logos"

  local expected
  expected=$(printf '\001\000\000\000\006\000\000\000prof_0\006\000\000\000P\000l\000a\000y\000e\000r\000\006\000\000\000P\000l\000a\000y\000e\000r\000' | od -An -tx1)
  [ "$(od -An -tx1 "$player/profiles.bin" 2>/dev/null)" = "$expected" ] &&
    pass "profiles.bin holds the player, current" || fail "profiles.bin: $(od -An -tx1 "$player/profiles.bin" 2>&1)"
  [ "$(cat "$player/prof_0/settings.xml" 2>/dev/null)" = '<SETTINGS fullscreen="0" music_volume="0.5" />' ] &&
    pass "the player's settings.xml holds the settings in force" ||
    fail "settings.xml: $(cat "$player/prof_0/settings.xml" 2>&1)"
}

settings_say_full_screen() { [ -f "$player/prof_0/settings.xml" ] && ! grep -q 'fullscreen="0"' "$player/prof_0/settings.xml"; }

shift_m() {
  sample_start again false
  pass "the next start finds the player current"
  wait_window "$game" again
  # The key goes to the window with the keyboard focus.
  step "pressing Shift+M"
  wait_frames 4
  xdotool windowfocus "$window"
  xdotool key shift+m
  poll_running "$game" script settings_say_full_screen && pass "Shift+M saves full screen in the player's settings" ||
    abort "after Shift+M: $(cat "$player/prof_0/settings.xml" 2>&1) $(errors_of again)"
  sample_close again

  sample_start full true
  pass "the start after Shift+M comes up full screen"
  sample_close full
  ! grep -q "Panic" "$work/first.err" "$work/again.err" "$work/full.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(cat "$work/first.err" "$work/again.err" "$work/full.err")"
}

# Bytes of "profiles.bin" (ASCII names): count <n>, folder <name>, name <text>.
int32() { printf "\\$(printf %03o "$1")\\000\\000\\000"; }
folder() { int32 "${#1}"; printf %s "$1"; }
name() {
  int32 "${#1}"
  local i
  for ((i = 0; i < ${#1}; i++)); do printf '%s\000' "${1:i:1}"; done
}
# The players the menu listed last, one line each ("profile <name>", "(current)" after the current one).
menu_log="$work/menu.log"
last_listing() { tail -n "$1" "$menu_log" 2>/dev/null; }
listed() { [ "$(last_listing "$#")" = "$(printf 'profile %s\n' "$@")" ]; }
# menu_start <name>: the sample at its menu, its list in $menu_log; waits for the first listing.
menu_start() {
  use_sample menu
  rm -f "$menu_log"
  start_game "$1" env "VELLOMIRE_SAMPLE_LOG=$menu_log"
  wait_window "$game" "$1"
  step "waiting for the menu's list"
  poll_running "$game" load test -s "$menu_log" || abort "the menu listed nothing: $(errors_of "$1")"
}
# menu_close <name>: closes the sample at its menu; it must end with status 0.
menu_close() {
  step "closing the $1 start"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || abort "the $1 start: status $status $(errors_of "$1")"
}
said_line() { has_line "$work/$1.out" "$2" && pass "$3" || fail "$3: not on the console: $(tail -n 5 "$work/$1.out")"; }

# An earlier engine wrote the current player's name when that player's folder was gone, and gave a new
# player the folder of a listed player whose folder had gone: both forms start (the sample's first player
# then plays).
older_lists() {
  rm -rf "$player"
  mkdir -p "$player/prof_0"
  echo saved >"$player/prof_0/slot1.sav"
  { int32 2; folder prof_0; name Player; folder prof_0; name Late; name Gone; } >"$player/profiles.bin"
  menu_start older
  poll_running "$game" script listed "Player (current)" && pass "a list of an earlier version starts with its player" ||
    fail "the menu lists: $(last_listing 3)"
  said_line older "The player \"Late\" of $player/profiles.bin names the folder prof_0 of a player before it and is left out" \
    "the player sharing a folder is left out with a line"
  said_line older "The current player \"Gone\" of $player/profiles.bin is none of its players: no player is current" \
    "the current player that is not listed is said"
  menu_close older
  local expected
  expected=$({ int32 1; folder prof_0; name Player; name Player; } | od -An -tx1)
  [ "$(od -An -tx1 "$player/profiles.bin")" = "$expected" ] && [ "$(cat "$player/prof_0/slot1.sav")" = saved ] &&
    pass "the list is written again in the present form, the player's files kept" ||
    fail "profiles.bin: $(od -An -c "$player/profiles.bin")"
}

# The sample's first start makes its player current (its folder then holds its settings) and a script makes
# another player; the game is killed before it writes the list. The next start lists the player's folder
# (under its folder's name; the sample has it play) and removes the other, empty one.
killed_start() {
  rm -rf "$player"
  use_sample
  sed -i "s|on_load=\"|on_load=\"profile.create('Late') io.write('\\\\nLate made') io.stdout:flush() |" \
    "$work/sample/Assets/Application/Application.xml"
  start_game killed
  wait_line "$game" killed "$work/killed.out" "Late made" load "the player made by on_load"
  step "killing the game"
  kill_own KILL "$game" "${started[$game]}"
  # The shell's word on the killed game is not the test's.
  { wait_exit "$game"; } 2>/dev/null
  [ -f "$player/prof_0/settings.xml" ] && [ -d "$player/prof_1" ] && [ ! -e "$player/profiles.bin" ] ||
    abort "the killed start left: $(ls -AR "$player")"

  menu_start after_kill
  poll_running "$game" script listed "prof_0 (current)" && pass "the next start lists the folder of the player made before the kill" ||
    fail "the menu lists: $(last_listing 3)"
  said_line after_kill "The folder $player/prof_0 holds a player's files but is in no list: it is listed as the player \"prof_0\"" \
    "the folder taken into the list is named on the console"
  said_line after_kill "The empty folder $player/prof_1 of no player is removed" "the empty folder is removed with a line"
  [ ! -e "$player/prof_1" ] && [ ! -e "$player/prof_2" ] && pass "no folder is left that no player lists" ||
    fail "folders: $(ls -A "$player")"
  menu_close after_kill
}

# What a killed save leaves (".vmtmp-" and six letters or digits, held by no writer) goes at the next start,
# in "Profiles" and in the players' folders; a file a process holds, names that only look alike, a link and
# a folder of that name stay.
temporary_files() {
  rm -rf "$player"
  mkdir -p "$player/prof_0" "$player/prof_1" "$player/stray"
  echo '<SETTINGS fullscreen="0" />' >"$player/prof_0/settings.xml"
  { int32 2; folder prof_0; name Player; folder prof_1; name Other; name Player; } >"$player/profiles.bin"
  local stale="prof_1/.vmtmp-Ab12Cd prof_0/.vmtmp-000000 .vmtmp-zZzZzZ"
  local kept="prof_1/.vmtmp-Held01 prof_1/.vmtmp-abc prof_1/x.vmtmp-abcdef prof_1/.vmtmp-abcdef.sav stray/.vmtmp-abcdef"
  local file
  for file in $stale $kept; do echo cut >"$player/$file"; done
  mkdir "$player/prof_1/.vmtmp-Folder"
  echo keep >"$work/outside.txt"
  ln -s "$work/outside.txt" "$player/prof_1/.vmtmp-Link12"
  # A writer still at work holds its temporary file locked.
  exec {held}<"$player/prof_1/.vmtmp-Held01"
  flock -x "$held"

  menu_start temporary
  poll_running "$game" script listed "Player (current)" "Other" || fail "the menu lists: $(last_listing 3)"
  local gone=1
  for file in $stale; do [ ! -e "$player/$file" ] || gone=0; done
  [ $gone = 1 ] && pass "the temporary files of killed saves are gone after the start" ||
    fail "left: $(cd "$player" && ls -d $stale 2>/dev/null)"
  local all=1
  for file in $kept; do [ "$(cat "$player/$file" 2>/dev/null)" = cut ] || all=0; done
  [ $all = 1 ] && [ -d "$player/prof_1/.vmtmp-Folder" ] && [ -L "$player/prof_1/.vmtmp-Link12" ] &&
    [ "$(cat "$work/outside.txt")" = keep ] && pass "every other file stays" ||
    fail "the start removed more: $(ls -AR "$player")"
  exec {held}<&-
  menu_close temporary
  for file in $stale; do
    said_line temporary "The temporary file $player/$file left by a write that was cut off is removed" \
      "the console names the removed $file"
  done
  [ "$(grep -c "^The temporary file " "$work/temporary.out")" = 3 ] && pass "no other file is named as removed" ||
    fail "removed: $(grep "^The temporary file " "$work/temporary.out")"
}

# A plain file, a dangling link and a link to a file named like the lowest free players' folders: the
# sample's first player is made all the same, in the next free folder, and what stood there stays.
names_in_the_way() {
  rm -rf "$player"
  mkdir -p "$player"
  echo mine >"$player/prof_0"
  ln -s "$work/gone" "$player/prof_1"
  echo kept >"$work/kept.txt"
  ln -s "$work/kept.txt" "$player/prof_2"
  use_sample
  sample_start blocked false
  pass "the first player is made with names in the way"
  sample_close blocked
  ! grep -q "Error creating profile directory" "$work/blocked.err" && [ -f "$player/prof_3/settings.xml" ] &&
    pass "the player's folder is the next free name" || fail "$(errors_of blocked) $(ls -A "$player")"
  [ "$(od -An -tx1 "$player/profiles.bin")" = "$({ int32 1; folder prof_3; name Player; name Player; } | od -An -tx1)" ] &&
    pass "profiles.bin lists the player in that folder" || fail "profiles.bin: $(od -An -c "$player/profiles.bin")"
  [ "$(cat "$player/prof_0")" = mine ] && [ -L "$player/prof_1" ] && [ "$(readlink "$player/prof_2")" = "$work/kept.txt" ] &&
    [ "$(cat "$work/kept.txt")" = kept ] && pass "the file and the links stay as they were" ||
    fail "what stood there changed: $(ls -l "$player")"
}

# A listed player whose folder is gone and cannot be made (a file in its way) stays listed: the menu shows
# the player, the console says why its folder is missing, the list written at the end keeps it, and once
# the way is clear the next start makes the folder again.
folder_in_the_way() {
  rm -rf "$player"
  mkdir -p "$player/prof_1"
  echo "in the way" >"$player/prof_0"
  local list
  list=$({ int32 2; folder prof_0; name Player; folder prof_1; name Other; name Player; } | od -An -tx1)
  { int32 2; folder prof_0; name Player; folder prof_1; name Other; name Player; } >"$player/profiles.bin"
  menu_start way
  poll_running "$game" script listed "Player (current)" "Other" && pass "the player whose folder cannot be made is listed" ||
    fail "the menu lists: $(last_listing 3)"
  menu_close way
  said_line way "The folder $player/prof_0 of the player \"Player\" is missing and cannot be made: the player stays listed without it" \
    "the console says the folder cannot be made"
  [ "$(od -An -tx1 "$player/profiles.bin")" = "$list" ] && pass "the list written at the end keeps the player" ||
    fail "profiles.bin: $(od -An -c "$player/profiles.bin")"
  rm "$player/prof_0"
  menu_start cleared
  poll_running "$game" script listed "Player (current)" "Other" || fail "the menu lists: $(last_listing 3)"
  menu_close cleared
  said_line cleared "The folder $player/prof_0 of the player \"Player\" was missing and is made again" \
    "once the way is clear the folder is made again"
  [ -d "$player/prof_0" ] || fail "no folder for Player: $(ls -A "$player")"
}

# An unlisted "prof_<n>" folder whose files cannot be read (no permission), and a FIFO in place of a player's
# folder, are named on the console and left as they are. The superuser reads every folder: the game is run
# as the unprivileged user "nobody" there.
unreadable_folder() {
  rm -rf "$player"
  mkdir -p "$player/prof_0" "$player/prof_4"
  mkfifo "$player/prof_5"
  echo '<SETTINGS fullscreen="0" />' >"$player/prof_0/settings.xml"
  echo saved >"$player/prof_4/slot1.sav"
  { int32 1; folder prof_0; name Player; name Player; } >"$player/profiles.bin"
  use_sample menu
  rm -f "$menu_log"
  if [ "$(id -u)" = 0 ]; then
    chmod 755 "$work" "$work/game"
    chmod -R a+rX "$work/sample" "$work/game"
    chown -R 65534:65534 "$work/data" "$work/run"
    touch "$menu_log" "$work/frames"
    chown 65534:65534 "$menu_log" "$work/frames"
    chmod 000 "$player/prof_4"
    start_game unreadable setpriv --reuid=65534 --regid=65534 --clear-groups env "VELLOMIRE_SAMPLE_LOG=$menu_log"
  else
    chmod 000 "$player/prof_4"
    start_game unreadable env "VELLOMIRE_SAMPLE_LOG=$menu_log"
  fi
  wait_window "$game" unreadable
  poll_running "$game" script listed "Player (current)" && pass "the unreadable folder is not listed" ||
    fail "the menu lists: $(last_listing 3) $(errors_of unreadable)"
  menu_close unreadable
  chmod 755 "$player/prof_4"
  said_line unreadable "The folder $player/prof_4 is in no list and its files cannot be read: it stays as it is, no player's" \
    "the console names the folder that cannot be read"
  [ "$(cat "$player/prof_4/slot1.sav")" = saved ] && pass "its files stay" || fail "prof_4: $(ls -A "$player/prof_4")"
  said_line unreadable "The entry $player/prof_5 is in no list and is no folder (a FIFO, a socket or a device): it stays as it is, no player's" \
    "the console names the FIFO in place of a player's folder"
  [ -p "$player/prof_5" ] && pass "the FIFO stays" || fail "prof_5: $(ls -l "$player")"
}

# "Alice" and then "Alice  " typed at the menu: the second is the name taken; " Bob " makes "Bob".
type_name() {
  xdotool type --delay 60 "$1"
  wait_frames 4
  xdotool key Return
}
trimmed_names() {
  rm -rf "$player"
  menu_start names
  xdotool windowfocus --sync "$window" 2>/dev/null
  step "typing Alice"
  type_name "Alice"
  poll_running "$game" script listed "Player" "Alice (current)" || abort "Alice was not made: $(last_listing 3)"
  step "typing Alice with spaces, then Bob"
  type_name "Alice  "
  # A name taken stays in the field, to be mended.
  xdotool key --repeat 7 BackSpace
  type_name " Bob "
  poll_running "$game" script listed "Player" "Alice" "Bob (current)" &&
    pass "a name typed with spaces around it is the name without them" ||
    fail "the menu lists: $(last_listing 4)"
  menu_close names
}

scenario "a damaged profiles.bin" damaged_file
scenario "the sample's logo and its player profile" first_start
scenario "Shift+M and the next start" shift_m
scenario "lists of earlier versions" older_lists
scenario "a start killed after making its players" killed_start
scenario "the temporary files of killed saves" temporary_files
scenario "names typed with spaces" trimmed_names
scenario "names in the way of a new player's folder" names_in_the_way
scenario "a listed player's folder that cannot be made" folder_in_the_way
scenario "an unlisted folder that cannot be read, and a FIFO" unreadable_folder
finish
