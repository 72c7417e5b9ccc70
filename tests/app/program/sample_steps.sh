#!/usr/bin/env bash
# Steps of the sample that a newcomer meets first: a name typed at the menu before any click makes a player;
# after Delete another player is current; the HUD's controls for the hall (Reset, the name field, the picture
# window) leave with the hall, and the cellar's sign reads in the dark; the arch's hint stays in the window.
source "$(dirname "$0")/lib.sh"

profiles="$work/data/VellomireSample/Profiles"
log="$work/steps.log"
menu_spot="512 740" new_game="212 204" delete="731 483" key="274 444" door="912 404" arch="832 534"
reset="600 300" name_field="540 404" picture="40 450" sign="200x20+412+73"

# shellcheck disable=SC2086
menu_shows() { looks $menu_spot menu; }
# Whether the last line the menu listed for a player says it is the current one.
listed_current() { tail -n 1 "$log" 2>/dev/null | grep -q "^profile $1 (current)$"; }
# The brightest red of a region of the last screenshot.
brightest() { convert "$shot" -crop "$1" -channel R -separate -format '%[fx:int(255*maxima)]' info:; }

menu_steps() {
  use_sample menu
  start_game menu env "VELLOMIRE_SAMPLE_LOG=$log"
  wait_window "$game" menu
  xdotool windowfocus --sync "$window" 2>/dev/null
  step "waiting for the menu"
  poll_running "$game" frame menu_shows || abort "no menu: $(pixel $menu_spot)"

  step "a name typed before any click"
  xdotool type --delay 60 "Anna"
  wait_frames 4
  xdotool key Return
  poll_running "$game" script listed_current Anna && pass "a name typed at once makes the player current" ||
    abort "typing without a click made no player: $(tail -n 3 "$log" 2>&1)"

  step "Delete"
  # shellcheck disable=SC2086
  click_at $delete
  poll_running "$game" script listed_current Player && pass "after Delete the other player is current" ||
    fail "after Delete: $(tail -n 3 "$log" 2>&1)"
  [ ! -d "$profiles/prof_1" ] && pass "Delete removed the player's folder" || fail "prof_1 is still there"
}

# Whether the HUD's controls for the hall show in the last screenshot.
hall_controls() { is_at $reset orange && is_at $name_field white; }
no_hall_controls() { ! is_at $reset orange && ! is_at $name_field white && ! is_at $picture wall; }
sign_reads() { [ "$(brightest "$sign")" -gt 180 ]; }

# shellcheck disable=SC2086
cellar_steps() {
  use_sample
  start_game cellar
  wait_window "$game" cellar
  wait_hall
  snap
  hall_controls && pass "the hall shows the HUD's controls for it" || fail "hall: Reset $(pixel $reset), field $(pixel $name_field)"

  step "down to the cellar"
  click_at $key
  click_at $door
  poll_running "$game" frame looks 300 200 dark || abort "the cellar did not darken: $(pixel 300 200)"
  poll_running "$game" frame eval 'snap && no_hall_controls && sign_reads' &&
    pass "in the cellar the hall's controls are gone and the sign reads in the dark" ||
    fail "cellar: Reset $(pixel $reset), field $(pixel $name_field), picture $(pixel $picture), sign $(brightest "$sign")"

  step "the arch's hint"
  # The mouse rests on the arch's right edge; the hint's box ends before the window's right edge.
  xdotool mousemove --window "$window" 871 534
  poll_running "$game" frame eval 'snap && is_at 1000 516 hint' || { keep_shot cellar; abort "no hint beside the arch"; }
  local right=0 x
  for x in 1020 1022; do is_at "$x" 516 hint && right=$x; done
  [ "$right" = 0 ] && pass "the arch's hint ends inside the window" || fail "the arch's hint reaches x=$right"
}

scenario "the menu's name field and Delete" menu_steps
scenario "the HUD in the cellar" cellar_steps
finish
