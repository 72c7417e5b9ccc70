#!/usr/bin/env bash
# Failed start-ups of the game executable end with a non-zero status after their panic.
source "$(dirname "$0")/lib.sh"

missing_assets() {
  make_game missing ""
  rm -rf "$work/missing/Assets"
  start_game missing
  wait_failure missing "missing assets fail the start-up" "missing assets"
  grep -q "Game assets not found" "$work/missing.err" && pass "missing assets panic" ||
    fail "missing assets message: $(errors_of missing)"
  # The console names the folder looked in and the config.xml that names it.
  grep -F "$work/missing/" "$work/missing.out" | grep -F '"Assets/"' | grep -F '"Assets.zip"' |
    grep -qF "assets_path in $work/game/config.xml" && pass "the console names the assets folder and config.xml" ||
    fail "the console does not name the assets folder: $(tail -n 3 "$work/missing.out")"
}

unreadable_application() {
  make_game unreadable ""
  echo "<APPLICATION" >"$work/unreadable/Assets/Application/Application.xml"
  start_game unreadable
  wait_failure unreadable "an unreadable application file fails the start-up" \
    "unreadable application file"
  grep -q "Error loading application data" "$work/unreadable.err" && pass "application file panic" ||
    fail "application file message: $(errors_of unreadable)"
  [ ! -e "$log" ] || fail "scripts ran without an application file"
}

scenario "missing assets" missing_assets
scenario "an unreadable application file" unreadable_application
finish
