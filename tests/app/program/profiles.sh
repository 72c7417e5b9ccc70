#!/usr/bin/env bash
# The player profiles of the game executable: a damaged "profiles.bin" refuses the start-up and is left as it
# was; the sample shows its logo, then its hall; its first start creates the profile "Player", which the next
# start finds current with the settings then in force; Shift+M switches to full screen and saves it in the
# player's settings, and the start after comes up full screen. The sample says its player and full-screen
# state on stdout once its scripts ran ("Profile: Player, full screen: false").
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

scenario "a damaged profiles.bin" damaged_file
scenario "the sample's logo and its player profile" first_start
scenario "Shift+M and the next start" shift_m
finish
