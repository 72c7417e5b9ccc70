#!/usr/bin/env bash
# Loading a level as a player sees it: the start-up level's loader screen shows with its bar full while the
# level's script holds the load (a busy wait, until the test lets it go), then the level's location.
source "$(dirname "$0")/lib.sh"

# The loader screen's magenta desktop and its bar (400 x 40 in the middle of the window, filling in green
# from the left on white), and the level's room, a cyan wall.
bar_left="322 384" bar_right="702 384" backdrop="512 150"
# shellcheck disable=SC2086
bar_full() { looks $bar_right green && is_at $bar_left green && is_at $backdrop magenta; }
# shellcheck disable=SC2086
room_shows() { looks $backdrop cyan && is_at $bar_right cyan; }

# shellcheck disable=SC2086
loader_then_room() {
  make_game loader ""
  local assets="$work/loader/Assets"
  mkdir -p "$assets/Locations/Room" "$assets/Levels/Main/Scripts"
  sed -i 's|</APPLICATION>|<LOADER_SCREENS><L name="loading" guipack="Loading" progressbar="Loading/Bar"/></LOADER_SCREENS></APPLICATION>|' \
    "$assets/Application/Application.xml"
  write_loader_pack "$assets"
  cat >"$assets/Locations/Room/location.xml" <<XML
<ROOT><LOCATION name="Room" position="512;384" size="1024;768"><LAYER name="L">
  <SPRITE name="Wall" size="1024;768" default_color="255;0;230;230"/>
</LAYER></LOCATION></ROOT>
XML
  cat >"$assets/Levels/Main/level.xml" <<XML
<LEVEL name="Main" loader_screen="loading" start_location="Room">
  <LOCATIONS><LOCATION name="Room"/></LOCATIONS>
  <SCRIPTS><S name="hold.lua"/></SCRIPTS>
</LEVEL>
XML
  # Holds the load (the bar is full by then) until the release file appears, two minutes at most.
  cat >"$assets/Levels/Main/Scripts/hold.lua" <<LUA
$(write holding)
local start = os.clock()
while os.clock() - start < 120 do
  local released = io.open('$work/release')
  if released then released:close() break end
end
$(write released)
LUA
  sed -i 's|<CONFIG |<CONFIG start_level="Main" |' "$work/game/config.xml"

  start_game loader
  wait_window "$game" loader
  wait_line "$game" loader "$log" holding script "the level's script holding the load"
  step "looking at the loader screen"
  poll_running "$game" frame bar_full && pass "while the level loads, its loader screen shows with the bar full" || {
    keep_shot loader
    fail "no full bar on the loader screen: left $(pixel $bar_left), right $(pixel $bar_right), backdrop $(pixel $backdrop)"
  }
  ! has_line "$log" released || fail "the script did not hold the load"

  step "letting the load go on"
  touch "$work/release"
  wait_line "$game" loader "$log" released script "the level's script letting go"
  poll_running "$game" frame room_shows && pass "then the level's location shows" || {
    keep_shot loader
    fail "the location did not follow: $(pixel $backdrop) / $(pixel $bar_right)"
  }

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the game ends with status 0" || fail "loader close: status $status"
  ! grep -q "Panic" "$work/loader.err" && pass "nothing was reported" || fail "reported: $(errors_of loader)"
}

scenario "a level's loader screen, then its location" loader_then_room
finish
