#!/usr/bin/env bash
# The location packs of the sample's level, unloaded or loaded again by a script and then left by every way
# a level ends (the game's end, another level load, a saved game), are each freed once; a level whose packs
# cannot be loaded, and a level file that cannot be read, are told of with the pack or file and why, and the
# game goes on.
source "$(dirname "$0")/lib.sh"

# Lua run by Shift+H (the sample has no use for it): the file is written, then the keys pressed.
command="$work/command.lua"
add_command_key() {
  sed -i "s|<APPLICATION |<APPLICATION on_shift_h=\"dofile('$command')\" |" \
    "$work/sample/Assets/Application/Application.xml"
}
# run_command <lua>: runs the Lua in the game through Shift+H; the Lua appends "done" to $work/done.
run_command() {
  local count
  count=$(done_count)
  echo "$1 local f = io.open('$work/done', 'a') f:write('done\\n') f:close()" >"$command"
  xdotool windowfocus "$window"
  xdotool key shift+h
  poll_running "$game" script done_more "$count" || abort "the command did not run: $1; $(errors_of "$game_name")"
}
done_count() { cat "$work/done" 2>/dev/null | wc -l; }
done_more() { [ "$(done_count)" -gt "$1" ]; }
slot() { find "$work/data/VellomireSample/Profiles" -name slot1.sav 2>/dev/null | head -n 1; }
has_slot() { [ -n "$(slot)" ]; }

# pack_then_end <how the pack goes> <how the level ends>
pack_then_end() {
  local drop=$1 end=$2 name="packs_$3"
  use_sample
  add_command_key
  rm -f "$work/done"
  start_game "$name"
  wait_window "$game" "$name"
  wait_hall
  wait_frames 4
  if [ "$end" = load ]; then
    run_command "game.saveState('slot1')"
    poll_running "$game" script has_slot || abort "no save to load later"
  fi
  step "$drop"
  case $drop in
    unload) run_command "location.unload(location.getIDByName('Cellar'))" ;;
    reload) run_command "location.load('Cellar')" ;;
  esac
  wait_frames 4
  step "ending the level ($end)"
  case $end in
    level) run_command "level.load('Main')" && wait_hall ;;
    load) run_command "game.loadState('slot1')" && wait_hall ;;
  esac
  wait_frames 4
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && ! grep -q "AddressSanitizer\|Panic" "$work/$name.err" &&
    pass "the Cellar $drop, then the level ended by $end: status 0, nothing reported" ||
    fail "the Cellar $drop, then $end: status $status: $(grep -m 3 "ERROR\|Panic\|#[0-4] " "$work/$name.err")"
}
unload_then_close() { pack_then_end unload close 1; }
unload_then_level() { pack_then_end unload level 2; }
unload_then_load() { pack_then_end unload load 3; }
reload_then_close() { pack_then_end reload close 4; }
reload_then_level() { pack_then_end reload level 5; }
reload_then_load() { pack_then_end reload load 6; }

# A level whose packs cannot all be loaded: each one left out is named with its file and why; the others
# load and the hall shows. Then level files that cannot be read: a console line each, and the game goes on.
faulty_level() {
  use_sample
  add_command_key
  rm -f "$work/done"
  local assets="$work/sample/Assets" deep i
  mkdir -p "$assets/Levels/Faulty" "$assets/Locations/Cut" "$assets/Locations/Deep" \
    "$assets/Levels/Broken" "$assets/Levels/Empty"
  echo '<ROOT><LOCATION name="Cut"><LAYER name="L">' >"$assets/Locations/Cut/location.xml"
  deep=$(for ((i = 0; i < 400; i++)); do printf '<L>'; done)
  echo "<ROOT><LOCATION name=\"Deep\">$deep" >"$assets/Locations/Deep/location.xml"
  cat >"$assets/Levels/Faulty/level.xml" <<XML
<LEVEL name="Faulty" start_location="Hall">
  <LOCATIONS><LOCATION name="Hall"/><LOCATION name="Missing"/><LOCATION name="Cut"/><LOCATION name="Deep"/></LOCATIONS>
  <GUIS><GUI name="Hud"/><GUI name="Gone"/></GUIS>
</LEVEL>
XML
  echo '<LEVEL name="Broken"><LOCATIONS>' >"$assets/Levels/Broken/level.xml"
  start_game faulty
  wait_window "$game" faulty
  wait_hall
  step "loading the level Faulty"
  run_command "level.load('Faulty')"
  wait_hall
  local expected
  for expected in \
    "Error loading location pack 'Missing' of the level 'Faulty': no folder \"Locations/Missing\"" \
    "Error loading location pack 'Cut' of the level 'Faulty': \"Locations/Cut/location.xml\" does not parse: " \
    "Error loading location pack 'Deep' of the level 'Faulty': \"Locations/Deep/location.xml\" does not parse: " \
    "Error loading GUI pack 'Gone' of the level 'Faulty': no folder \"GUI/Gone\""; do
    grep -qF -- "$expected" "$work/faulty.err" && pass "told: $expected" ||
      fail "not told: $expected; $(errors_of faulty)"
  done
  poll_running "$game" frame looks 67 27 orange && pass "the level's other packs are there (the HUD shows)" ||
    fail "the HUD does not show: $(pixel 67 27)"

  for expected in "Missing|no folder \"Levels/Missing\"" "Empty|no file \"Levels/Empty/level.xml\"" \
    "Broken|\"Levels/Broken/level.xml\" does not parse: "; do
    step "loading the level ${expected%%|*}"
    run_command "level.load('${expected%%|*}')"
    grep -qF -- "Level \"Levels/${expected%%|*}\" not loaded: ${expected#*|}" "$work/faulty.out" &&
      pass "told on the console: the level ${expected%%|*}: ${expected#*|}" ||
      fail "the console does not tell of the level ${expected%%|*}: $(tail -n 5 "$work/faulty.out")"
  done
  wait_frames 4
  snap && is_at 212 264 yellow && pass "the hall goes on" || fail "the hall is gone: $(pixel 212 264)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the sample ends with status 0" || fail "close: status $status"
}

scenario "the Cellar unloaded, then the game ends" unload_then_close
scenario "the Cellar unloaded, then the level loads again" unload_then_level
scenario "the Cellar unloaded, then a saved game loads" unload_then_load
scenario "the Cellar loaded again, then the game ends" reload_then_close
scenario "the Cellar loaded again, then the level loads again" reload_then_level
scenario "the Cellar loaded again, then a saved game loads" reload_then_load
scenario "packs and level files that cannot be loaded" faulty_level
finish
