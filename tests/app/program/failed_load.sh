#!/usr/bin/env bash
# A saved game that cannot be loaded changes nothing: the sample's own save cut short at several places or
# with a bit flipped in each of its parts, and the save of another game, are each refused by the sample's
# Load button with the file and the reason named; afterwards the screen shows the same pixels, the script
# globals are the same, and a new save holds the same script state as the save made before.
source "$(dirname "$0")/lib.sh"

# Window pixels: the HUD's Save and Load buttons, the crate, the lamp.
save="67 27" load="177 27" crate="542 544" lamp="212 264"
sample_log="$work/sample.log"
# The window without the two things that move by themselves (the torch's flames and the square on its
# path): every other pixel must stay as it was.
still_regions="1024x300+0+0 350x300+0+300 600x300+424+300 640x168+384+600"

slot() { find "$work/data/VellomireSample/Profiles" -name slot1.sav 2>/dev/null | head -n 1; }
has_slot() { [ -n "$(slot)" ]; }
saves_logged() { grep -c '^saved ' "$sample_log" 2>/dev/null; }
logged_more() { [ "$(saves_logged)" -gt "$1" ]; }
refusals() { grep -c "Error loading state from \"slot1.sav\"" "$work/$game_name.err" 2>/dev/null; }
refused_more() { [ "$(refusals)" -gt "$1" ]; }

# save_tool parts <save>: the offsets of the end of the head, of the time record, of the script state record
# and of the records (where the mark begins), then the size.
# save_tool script <save>: the script state record, in hex.
# save_tool cut <save> <bytes> <out>, save_tool flip <save> <offset> <out>: a copy cut short, or with the
# lowest bit of one byte flipped. save_tool unmark <save> <out>: the records without the mark.
save_tool() {
  python3 - "$@" <<'PY'
import struct, sys
command, path = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
def parts():
    at = 4 + struct.unpack_from('<i', data, 0)[0] + 8
    head, at = at, at + 24
    time = at
    at += 4 + struct.unpack_from('<I', data, at)[0]
    def strings(at):
        count = struct.unpack_from('<i', data, at)[0]
        at += 4
        for _ in range(count):
            at += 4 + struct.unpack_from('<i', data, at)[0]
        return at
    at = strings(strings(at)) + 1
    count = struct.unpack_from('<i', data, at)[0]
    at += 4
    for _ in range(count):
        at += 4
        at += 4 + struct.unpack_from('<i', data, at)[0] + 1
    script = strings(at) + 1
    records = len(data)
    if data[-8:-1] == b'VMSAVE\0':
        records = len(data) - 16 - struct.unpack_from('<I', data, len(data) - 16)[0]
    return head, time, script, records
if command == 'parts':
    print(*parts(), len(data))
elif command == 'script':
    head, time, script, records = parts()
    print(data[time:script].hex())
elif command == 'cut':
    open(sys.argv[4], 'wb').write(data[:int(sys.argv[3])])
elif command == 'flip':
    at = int(sys.argv[3])
    open(sys.argv[4], 'wb').write(data[:at] + bytes([data[at] ^ 1]) + data[at + 1:])
elif command == 'unmark':
    open(sys.argv[3], 'wb').write(data[:parts()[3]])
PY
}

# Whether the two screenshots show the same pixels wherever nothing moves by itself.
same_still() {
  local region
  for region in $still_regions; do
    [ "$(differing "$1" "$2" "$region")" = 0 ] || return 1
  done
}

still_as_before() { snap && same_still "$work/before.ppm" "$shot"; }

# make_other_game: another game (of its own personal folder) with a level, a location and a GUI pack of
# names the sample does not have, started once to save its game; $other_save is the save, $other_bare the
# one it saves before it loads its level (no level, no pack).
make_other_game() {
  make_game other ""
  local assets="$work/other/Assets"
  mkdir -p "$assets/Levels/Yard" "$assets/Locations/Court" "$assets/GUI/Panel"
  cat >"$assets/Application/Application.xml" <<XML
<APPLICATION on_load="if profile.getCount() == 0 then profile.create('P') end profile.setCurrent('P')
                      bareGlobal = 1 game.saveState('bare')
                      utility.scheduleCommand(0, &quot;level.load('Yard') yardGlobal = 42 game.saveState('slot1')&quot;)"/>
XML
  echo '<LEVEL name="Yard" start_location="Court"><LOCATIONS><LOCATION name="Court"/></LOCATIONS><GUIS><G name="Panel"/></GUIS></LEVEL>' \
    >"$assets/Levels/Yard/level.xml"
  echo '<ROOT><LOCATION name="Court" position="512;384" size="1024;768"><LAYER name="L"><SPRITE name="s" size="10;10"/></LAYER></LOCATION></ROOT>' \
    >"$assets/Locations/Court/location.xml"
  echo '<ROOT><GUI><DESKTOP name="Panel" position="512;384" size="1024;768"/></GUI></ROOT>' >"$assets/GUI/Panel/gui.xml"
  other_save="$work/data/Pellorin/Profiles/prof_0/slot1.sav"
  other_bare="$work/data/Pellorin/Profiles/prof_0/bare.sav"
  start_game other
  wait_window "$game" other
  step "waiting for the other game's save"
  poll_running "$game" script test -s "$other_save" || abort "the other game wrote no save: $(errors_of other)"
  [ -s "$other_bare" ] || abort "the other game wrote no save before its level: $(errors_of other)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || abort "the other game ended with status $status"
  ! grep -q "Panic" "$work/other.err" || abort "the other game reported: $(errors_of other)"
}

failed_loads() {
  make_other_game
  use_sample
  start_game failed env VELLOMIRE_SAMPLE_LOG="$sample_log"
  wait_window "$game" failed
  wait_hall

  # A game that is not the one at the start: the crate moved (a click on it also counts in the globals).
  step "moving the crate and saving"
  click_at $crate
  wait_frames 4
  click_at $save
  poll_running "$game" script logged_more 0 || abort "Save wrote nothing: $(errors_of failed)"
  poll_running "$game" script has_slot || abort "no slot1.sav after Save"
  local reference="$work/reference.sav" before_line
  cp "$(slot)" "$reference"
  before_line=$(grep '^saved ' "$sample_log" | tail -n 1)
  wait_frames 4
  snap || abort "no screenshot"
  cp "$shot" "$work/before.ppm"

  local parts head time script records size
  read -r head time script records size < <(save_tool parts "$reference")
  [ "$records" -lt "$size" ] && pass "the sample's save ends with its mark" ||
    fail "the sample's save carries no mark ($records of $size bytes)"
  save_tool unmark "$other_save" "$work/other-unmarked.sav"
  save_tool unmark "$other_bare" "$work/other-bare-unmarked.sav"

  # What is tried in place of slot1.sav: "cut <bytes>", "flip <offset>" or a file; each with its name.
  local span=$((records - script)) i
  local -a tries=("cut 10|cut inside the head" "cut $time|cut at the end of the time record"
    "cut $(((time + script) / 2))|cut inside the script state" "cut $script|cut at the end of the script state"
    "cut $((script + span / 3))|cut after the script state" "cut $((records - 1))|cut inside the sound record"
    "cut $((size - 1))|cut inside the mark" "flip 6|a bit flipped in the head"
    "flip $((head + 9))|a bit flipped in the time record" "flip $(((time + script) / 2))|a bit flipped in the script state")
  for i in 1 2 3 4 5 6 7 8 9; do
    tries+=("flip $((script + span * i / 10))|a bit flipped $i/10 into the records after the script state")
  done
  tries+=("flip $((records - 2))|a bit flipped in the sound record" "flip $((records + 1))|a bit flipped in the mark"
    "flip $((size - 2))|a bit flipped in the mark's tag"
    "file $other_save|the save of another game" "file $work/other-unmarked.sav|the save of another game without its mark"
    "file $work/other-bare-unmarked.sav|the save of another game without its mark, a level or a pack")

  local try what how argument count
  for try in "${tries[@]}"; do
    what=${try#*|}
    how=${try%%|*}
    argument=${how#* }
    step "loading a save: $what"
    case $how in
      cut*) save_tool cut "$reference" "$argument" "$(slot)" ;;
      flip*) save_tool flip "$reference" "$argument" "$(slot)" ;;
      file*) cp "$argument" "$(slot)" ;;
    esac
    count=$(refusals)
    click_at $load
    poll_running "$game" script refused_more "$count" && pass "$what: refused" ||
      fail "$what: the load was not refused: $(errors_of failed)"
    # The mouse has left the button; the frames that follow draw it as before. The tries after one that
    # changed the game would start from another game: the scenario ends there.
    poll_running "$game" frames still_as_before && pass "$what: the screen is as it was" || {
      keep_shot failed
      abort "$what: the screen changed"
    }
  done
  grep -q 'Error loading state from "slot1.sav": it was saved by another game ("Pellorin", this is "VellomireSample")' \
    "$work/failed.err" && pass "the other game's save is refused as another game's" ||
    fail "no refusal names the other game: $(errors_of failed)"
  grep -q 'Error loading state from "slot1.sav": it holds the location pack "Court", which this game does not have' \
    "$work/failed.err" && pass "the other game's unmarked save is refused for its location pack" ||
    fail "no refusal names the location pack: $(errors_of failed)"
  grep -q 'Error loading state from "slot1.sav": it has no mark of this game and holds no level or pack of it' \
    "$work/failed.err" && pass "the other game's save without a mark, a level or a pack is refused" ||
    fail "no refusal says that nothing shows the save is this game's: $(errors_of failed)"
  grep -q 'Error loading state from "slot1.sav": its script state record is cut short or damaged; nothing was changed' \
    "$work/failed.err" && pass "the cut script state is named" || fail "no refusal names the script state"
  ! grep -q "Deserialization error\|Serialization error\|AddressSanitizer" "$work/failed.err" &&
    pass "nothing but the refusals was reported" || fail "reported: $(errors_of failed)"

  # The game saves as before, with the same script state, and the same globals.
  step "saving after the refusals"
  count=$(saves_logged)
  click_at $save
  poll_running "$game" script logged_more "$count" || abort "Save after the refusals wrote nothing: $(errors_of failed)"
  wait_frames 4
  [ "$(grep '^saved ' "$sample_log" | tail -n 1)" = "$before_line" ] &&
    pass "the globals are as they were ($before_line)" || fail "the globals changed: $(tail -n 1 "$sample_log")"
  [ "$(save_tool script "$(slot)")" = "$(save_tool script "$reference")" ] &&
    pass "a new save holds the same script state" || fail "the script state of a new save differs"
  [ "$(stat -c %s "$(slot)")" = "$size" ] && pass "a new save has the same size" ||
    fail "a new save has $(stat -c %s "$(slot)") bytes, not $size"
  ! grep -q "Panic" <(grep -v 'Error loading state from "slot1.sav"' "$work/failed.err") &&
    pass "the save after the refusals reported nothing" || fail "reported: $(errors_of failed)"

  # And the save made before loads: the lamp, clicked out, is lit again.
  step "loading the save made before"
  cp "$reference" "$(slot)"
  click_at $lamp
  poll_running "$game" frame looks $lamp wall || abort "the lamp did not go out: $(pixel $lamp)"
  click_at $load
  poll_running "$game" frame looks $lamp yellow && pass "the save made before loads" ||
    fail "the lamp is not lit after the load: $(pixel $lamp); $(errors_of failed)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the sample ends with status 0" || fail "close: status $status"
}

scenario "refused loads change nothing" failed_loads
finish
