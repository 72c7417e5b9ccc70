#!/usr/bin/env bash
# The start-up logos of the game executable: "A.jpg", "b.png" and "c.png" beside it show in that order (a
# file that is no picture is skipped); a close request while they play is ignored; SIGTERM while they play
# ends the game in order with status 0.
# What the screen shows is read with watch_pixel.py, a fast series of one-pixel screenshots of the screen's
# middle (where the window, and the logo covering it, lies): the logos are on screen for seconds only, and a
# full screenshot can take longer than that on a busy machine.
source "$(dirname "$0")/lib.sh"

# Each logo lasts long enough that a slow first frame cannot skip one.
logo_seconds=3

# logo_game <name>: a game of its own (see make_game) with the three logos beside the executable.
logo_game() {
  make_game "$1" ""
  sed -i "s|<CONFIG |<CONFIG logo_duration=\"$logo_seconds\" logo_fade_duration=\"0.5\" |" "$work/game/config.xml"
  rm -rf "$work/game/Logos"
  mkdir -p "$work/game/Logos"
  convert -size 64x48 "xc:rgb(230,20,20)" "$work/game/Logos/A.jpg"
  convert -size 64x48 "xc:rgb(20,220,20)" "$work/game/Logos/b.png"
  convert -size 64x48 "xc:rgb(20,20,240)" "$work/game/Logos/c.png"
  echo "not a picture" >"$work/game/Logos/d.png"
}

# background <command...>: runs a helper for the scenario; stop_helpers ends it, and so does the scenario's
# end, as for a game.
helpers=()
background() {
  "$@" &
  helper=$!
  helpers+=("$helper")
  game_pids+=("$helper")
  started[$helper]=$(proc_start "$helper")
  echo "$helper ${started[$helper]}" >>"$work/pids"
}
stop_helpers() {
  local pid
  for pid in "${helpers[@]}"; do
    kill_own TERM "$pid" "${started[$pid]}"
    wait "$pid" 2>/dev/null
  done
  helpers=()
}

# watch <name>: the middle of the screen read into $work/<name>.watch, one line "<time> <r> <g> <b>" per
# change, the time in seconds since the epoch.
watch() { background python3 "$program_dir/watch_pixel.py" root 640 512 600 >"$work/$1.watch"; }

# The logo colours the watch saw, in order, each once and with the time it first showed ("red@<time>"):
# red, green or blue clearly above the rest (a logo at some opacity over black).
timed_colours() {
  awk '{ r = $2; g = $3; b = $4; c = ""
         if (r > 150 && g < 90 && b < 90) c = "red"
         else if (g > 150 && r < 90 && b < 90) c = "green"
         else if (b > 150 && r < 90 && g < 90) c = "blue"
         if (c != "" && c != last) { printf "%s%s@%s", sep, c, $1; sep = " "; last = c } }' "$work/$1.watch"
}
colours() { timed_colours "$1" | sed 's/@[0-9.]*//g'; }
has_seen() { [[ " $(colours "$1") " == *" $2 "* ]]; }
# When the screen went black after blue (the last logo) first showed: the end of the logos.
logos_end() {
  local blue
  blue=$(timed_colours "$1" | tr ' ' '\n' | sed -n 's/^blue@//p' | head -n 1)
  [ -n "$blue" ] && awk -v after="$blue" '$1 > after && $2 + $3 + $4 < 15 { print $1; exit }' "$work/$1.watch"
}

in_order_while_closed() {
  logo_game ordered
  watch ordered
  # The close request waits connected for its moment, so that it goes out at once.
  background python3 "$program_dir/top_windows.py" close "$work/close-now" >"$work/closed-at"
  start_game ordered
  step "waiting for the first logo"
  poll_running "$game" frame has_seen ordered red || abort "no logo showed: $(colours ordered) $(errors_of ordered)"
  step "closing the window during the logos"
  touch "$work/close-now"
  poll frame test -s "$work/closed-at" || abort "the close request did not go out"
  wait_line "$game" ordered "$log" load load "on_load after the logos"
  local ended
  poll_running "$game" frame eval '[ -n "$(logos_end ordered)" ]'
  ended=$(logos_end ordered)
  [ "$(colours ordered | cut -d' ' -f1-3)" = "red green blue" ] && pass "the logos show in the order A, b, c" ||
    fail "logo order: $(timed_colours ordered)"
  [ -n "$ended" ] && [ "$(echo "$(cat "$work/closed-at") < $ended" | bc)" = 1 ] ||
    abort "the close request at $(cat "$work/closed-at") came after the logos ($ended): $(timed_colours ordered)"
  ! is_gone "$game" && ! has_line "$log" finish && pass "a close request during the logos is ignored" ||
    abort "the close during the logos ended the game"

  # After the logos a close is taken as ever.
  wait_window "$game" ordered
  step "closing the window after the logos"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && has_line "$log" finish && pass "a close after the logos ends the game" ||
    fail "close after the logos: status $status"
  stop_helpers
}

terminated() {
  logo_game terminated
  watch terminated
  start_game terminated
  step "waiting for the first logo"
  poll_running "$game" frame has_seen terminated red ||
    abort "no logo showed: $(colours terminated) $(errors_of terminated)"
  step "sending SIGTERM during the logos"
  kill -TERM "$game"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "SIGTERM during the logos ends with status 0" || fail "SIGTERM: status $status"
  has_line "$log" load && has_line "$log" finish && pass "on_load, then on_finish after SIGTERM during the logos" ||
    fail "after SIGTERM: $(tr '\n' ' ' <"$log" 2>/dev/null)"
  has_seen terminated blue && fail "the logos went on after SIGTERM: $(colours terminated)"
  stop_helpers
}

scenario "the logos in order while a close request is ignored" in_order_while_closed
scenario "SIGTERM during the logos" terminated
finish
