#!/usr/bin/env bash
# The sample played from its two logos and its main menu as a player would, through the window only (the logos
# are watched in turn): a profile made by its typed name and Enter (a name holding "é", "/" and ".." is a name
# only: its folder is "prof_<n>" inside "Profiles"), an empty and a repeated name each leave a message on the
# menu, the options turn the music down, New game opens the hall behind the loader screen (seen with its bar
# full as the load ends, the game held there), the torch's particles burn, the crate moves, the key goes into
# the inventory, the door slides the hall away to the cellar (seen mid-way, without the cellar's sign; at its
# end the cellar is dark and its sign shows), the cellar's light follows the mouse, its arch leads to the
# garden where a firefly flies along a path and a lantern changes its pictures, the gate slides back to the
# cellar (again without the sign mid-way, with it at the end), the ladder leads up to the hall, which the sign
# does not follow, Escape opens the save menu where the game is saved into slot 1, and its Quit button ends the
# game with status 0. A second start finds the profile listed and current with its music volume, and the save
# menu's Load, behind its own loader screen, brings back the hall, the key in the inventory, the crate where it
# was moved, the script globals (the sample's scripts write them to the log the environment names) and the
# music. The sound goes to OpenAL Soft's wave writer, which must hold the music from the start and each click
# effect after its click. Nothing is reported on stderr in any run. The sample is also packed into an
# Assets.zip of stored entries, from which the game reaches its menu, whose Exit button ends it with status 0.
source "$(dirname "$0")/lib.sh"

# Window pixels: the menu's background below its message line; the message line; the New game button and
# the name field of the menu; the hall's key and the inventory's first cell (see inventory.sh); in the save
# menu, the first slot, the Save and the Load buttons; the main menu's Load and Options buttons; in the
# options, the check box of the window system's pointer (a spot of it beside the mouse) and Back.
menu_spot="512 740" message="800x32+112+668" new_game="212 204" name_field="732 424" menu_load="212 274"
options="212 344" cursor_box="242 414" cursor_box_spot="232 404" options_back="512 534" music_down="514 204"
menu_exit="212 484" crate="542 544" crate_moved="742 544"
key="274 444" item="490 711" door="912 404" ladder="212 324" chest="712 584" arch="832 534" gate="212 534" slot1="512 230" save_button="382 404" load_button="512 404" quit="512 484"
name="Zoé/../x"
profiles="$work/data/VellomireSample/Profiles"
wave="$work/first.wav"
first="$work/first.ppm"

# Mid-way down the stairs, in the last screenshot: the hall's wall still at the top, the cellar's stone come
# in at the bottom.
mid_slide() { is_at 760 60 wall && is_at 760 740 cellar; }
# The cellar's sign (the HUD's "Mind the step") shows at the top of the view: the number of near-white
# pixels there in the last screenshot (some 150 with the sign, none over the hall's wall, the cellar's stone
# or the dark, nor over the garden's lawn once the garden's own sign has slid down out of it).
sign="300x30+362+69"
sign_pixels() {
  convert "$shot" -crop "$sign" +repage -channel RGB -threshold 78% -separate -evaluate-sequence min \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}
sign_shows() { [ "$(sign_pixels)" -ge 50 ]; }
sign_hidden() { [ "$(sign_pixels)" -le 5 ]; }
# In the dark cellar with the mouse at (300, 200): lit just below the mouse, dark far from it.
hole_at_mouse() { snap && is_at 300 240 cellar && is_at 760 200 dark; }
# The two logos are stretched over the window, which lies in the middle of the screen (as in logos.sh): the
# first one's gold ring crosses window (790, 382), the second one's flame fills window (512, 400); each is
# watched on the screen from before the start (watch_pixel.py, readings "<time> <r> <g> <b>").
watch_logos() {
  rm -f "$work/watching"
  background python3 "$program_dir/watch_pixel.py" root 918 510 "$(wall_limit window)" "$work/watching" >"$work/ring.watch"
  logo_watches=("$!")
  background python3 "$program_dir/watch_pixel.py" root 640 528 "$(wall_limit window)" >"$work/flame.watch"
  logo_watches+=("$!")
  poll frame eval '[ -f "$work/watching" ]' || abort "the pixel watch did not start"
}
# The time of the first reading in the file $1 of a bright gold or orange (red over 200, green over 140,
# blue under 140), or nothing.
first_gold() { awk '$2 > 200 && $3 > 140 && $4 < 140 { print $1; exit }' "$1"; }
# In the garden: the lawn, the region of the firefly's round and the lantern's.
lawn="760 200" firefly_round="460x330+282+100" lantern="96x96+714+436"
# Whether a fresh screenshot differs from $first by more than 20 pixels in the region $1.
changed() { snap && [ "$(differing "$first" "$shot" "$1")" -gt 20 ]; }
# The loader screens' backdrop (below the middle) and the two ends of their progress bar (400 x 24, its middle
# at (512, 404)).
loader_backdrop="512 700" bar_left="340 404" bar_right="690 404"
# hold_loads: the copy of the sample stops at the end of a load behind a loader screen when the test asks for
# it (hold_load), so that the screen is seen however slow the machine (it may show for a few frames only): the
# level's on_init runs once its packs are in, and the application's on_load_state once a saved game is, each
# after the last picture of the loader screen and before any frame of the game. There load_hold.lua writes
# where it stands to the file that wait_held reads, and waits as a held frame does until `release`.
hold_loads() {
  cat >"$work/load_hold.lua" <<LUA
return function(where)
  local f = io.open('$work/hold_load')
  if not f then return end
  f:close()
  os.remove('$work/hold_load')
  f = io.open('$work/held', 'a')
  if f then f:write(where, '\\n') f:close() end
  f = io.open('$work/release', 'r')
  if f then f:read('*l') f:close() end
end
LUA
  local hold="dofile('$work/load_hold.lua')" assets="$work/sample/Assets"
  sed -i "s|<LEVEL |<LEVEL on_init=\"$hold('level')\" |" "$assets/Levels/Main/level.xml"
  sed -i "s|on_load_state=\"|on_load_state=\"$hold('saved game') |" "$assets/Application/Application.xml"
  grep -q load_hold "$assets/Levels/Main/level.xml" && grep -q load_hold "$assets/Application/Application.xml" ||
    abort "the sample's loads could not be held"
}
# hold_load: the next load behind a loader screen stops at its end.
hold_load() {
  : >"$work/held"
  touch "$work/hold_load"
}
# loader_seen <where> <class> <what>: waits for the load asked to stop (hold_load) to stop where the sample
# tells (level or saved game), takes a screenshot and lets it go on; checks that the screenshot shows the
# loader screen's backdrop in its colour class and the bar filled green from end to end (it starts empty).
# shellcheck disable=SC2086
loader_seen() {
  held_shot "the end of $3"
  [ "$held" = "$1" ] || fail "$3: the load stopped at the end of a $held load, not of a $1 load"
  is_at $loader_backdrop "$2" && pass "$3 showed" || { keep_shot loader; fail "no $3: $(pixel $loader_backdrop)"; }
  is_at $bar_left green && is_at $bar_right green && pass "its progress bar filled" ||
    { keep_shot loader; fail "no progress on the bar of $3: $(pixel $bar_left), $(pixel $bar_right)"; }
}
# The hall's torch stands at window (382, 352..416); its flame burns above the stick's top (see particles.sh).
flame="60x110+352+270"
flame_brightness() {
  convert "$1" -crop "$flame" +repage -colorspace Gray -format "%[fx:int(255*maxima+0.5)]" info:
}
flame_moved() { snap && [ "$(differing "$first" "$shot" "$flame")" -gt 20 ]; }

# background <command...>: a helper process of the scenario, killed at its end if it still runs.
background() {
  "$@" &
  game_pids+=("$!")
  started[$!]=$(proc_start "$!")
  echo "$! ${started[$!]}" >>"$work/pids"
}
# watch_wave: notes in $wave.absent the last time (microseconds) the wave file was seen missing; OpenAL Soft
# makes the file as it opens the device and counts its samples on its clock from a moment after that.
watch_wave() {
  local now absent=0 end=$(($(now_us) + $(wall_limit load) * 1000000))
  while (($(now_us) < end)); do
    now=$(now_us)
    [ -e "$wave" ] && break
    absent=$now
    sleep 0.01
  done
  echo "$absent" >"$wave.absent"
}
# start_with_wave <name>: starts the game with the wave file watched.
start_with_wave() {
  rm -f "$wave.absent"
  background watch_wave
  start_game "$1"
}
# click_effect <x> <y>: click_at for a click whose handler plays the click effect; the time just before the
# button goes down is added to $work/clicks.
click_effect() {
  xdotool mousemove --window "$window" "$1" "$2"
  wait_frames 4
  now_us >>"$work/clicks"
  xdotool click 1
  park_mouse
}
# sounds_of <wave> <absent> music <from> <to>: prints "music" when the music is heard (a sample beyond 500)
# in a second or more between the times <from> and <to> (microseconds of the wall clock, as now_us, or
# "start" and "end" of the file); sounds_of <wave> <absent> clicks <time...>: prints "clicks" and the seconds
# from each click to its effect when every click effect (0.25 s of 2000 Hz) starts between a click time and
# the next one (the last runs to the file's end), and none before the first. Otherwise prints what it found.
# <absent> is the time watch_wave noted: a sound started at time T lands at an offset of at most T - <absent>
# in the file, and less by as much as OpenAL Soft's mixing thread runs behind its clock (more on a busy
# machine, where 0.55 s has been seen): an effect is looked for from two seconds before its click on, or from
# half-way between two clicks when they came closer.
sounds_of() {
  python3 - "$@" <<'PY'
import array, math, struct, sys
path, absent, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
args = [float(a) for a in sys.argv[4:] if a not in ('start', 'end')]
data = open(path, 'rb').read()
at, fmt, samples = 12, None, array.array('h')
while at + 8 <= len(data):
    kind, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + size]
    if kind == b'fmt ':
        fmt = struct.unpack('<HHIIHH', body[:16])
    elif kind == b'data':
        samples = array.array('h', body[:len(body) // 2 * 2])
    at += 8 + size + (size & 1)
rate = 22050
if not fmt or fmt[1] != 1 or fmt[2] != rate or fmt[5] != 16:
    sys.exit(print('not mono int16 at 22050 Hz:', fmt))
# The click's strength in blocks of 20 ms: the amplitude of its 2000 Hz tone.
block = 441
sin = [math.sin(2 * math.pi * 2000 * i / rate) for i in range(block)]
cos = [math.cos(2 * math.pi * 2000 * i / rate) for i in range(block)]
def click_amplitude(start):
    part = samples[start:start + block]
    return 2 * math.hypot(sum(map(float.__mul__, map(float, part), sin)), sum(map(float.__mul__, map(float, part), cos))) / block
def offset(wall, default):
    return default if wall in ('start', 'end') else max(0, int((float(wall) - absent) / 1e6 * rate))
if mode == 'music':
    first, last = offset(sys.argv[4], 0), offset(sys.argv[5], len(samples))
    loud = max((abs(s) for s in samples[first:last]), default=0)
    print('music' if last - first >= rate and loud > 500 else
          'silent: the loudest sample of %d to %d is %d (of %d samples)' % (first, last, loud, len(samples)))
    sys.exit()
onsets, on = [], False
for start in range(0, len(samples) - block, block):
    loud = click_amplitude(start) > 1500
    if loud and not on:
        onsets.append(absent / 1e6 + start / rate)
    on = loud
clicks = sorted(a / 1e6 for a in args)
slack = min([2.0] + [(b - a) / 2 for a, b in zip(clicks, clicks[1:])])
bounds = [c - slack for c in clicks] + [float('inf')]
found = [[o for o in onsets if bounds[i] <= o < bounds[i + 1]] for i in range(len(clicks))]
early = [o for o in onsets if o < bounds[0]]
if early or not all(found):
    first = clicks[0] if clicks else 0
    sys.exit(print('effects at %s s, clicks at %s s (from the first click); before the first: %d' % (
        [round(o - first, 2) for o in onsets], [round(c - first, 2) for c in clicks], len(early))))
print('clicks', *('%.2f' % (min(f) - c) for f, c in zip(found, clicks)))
PY
}
# A log the sample's scripts write (game.lua's Log): one file for each start.
use_log() { export VELLOMIRE_SAMPLE_LOG="$work/$1.log"; }

# use_wave <file>: sound to that wave file; OpenAL Soft reads its settings from the file ALSOFT_CONF names.
use_wave() {
  wave=$1
  rm -f "$wave"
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
  use_wave "$work/first.wav"
  use_log first
  hold_loads
  rm -f "$work/clicks"
  setxkbmap -display "$DISPLAY" fr || abort "setxkbmap could not set the French keyboard"
  rm -rf "$work/game/Logos"
  cp -r "$samples/Logos" "$work/game/Logos"
  # A logo's time runs from before its first frame, which a busy machine may take seconds to draw: six
  # seconds each (instead of two) leave it on the screen for a while also there.
  sed -i 's|<CONFIG |<CONFIG logo_duration="6" |' "$work/game/config.xml"
  # The slides into the cellar take 6 seconds (instead of 2 and 1.5), its dark and its sign following them.
  slow_slides 6 6
  watch_logos
  start_with_wave first
  wait_menu first
  kill "${logo_watches[@]}" 2>/dev/null
  local ring_seen flame_seen
  ring_seen=$(first_gold "$work/ring.watch") flame_seen=$(first_gold "$work/flame.watch")
  [ -n "$ring_seen" ] && [ -n "$flame_seen" ] && awk -v a="$ring_seen" -v b="$flame_seen" 'BEGIN { exit !(a < b) }' &&
    pass "the two logos show in turn" || fail "the logos: ring at ${ring_seen:-never}, flame at ${flame_seen:-never}:" \
    "$(tail -n 5 "$work/ring.watch" "$work/flame.watch")"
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
  click_at $music_down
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
  hold_load
  click_at $new_game
  loader_seen level loading "the level's loader screen"
  wait_hall
  pass "New game opens the hall"

  step "the torch"
  snap && cp "$shot" "$first" || abort "no screenshot of the hall"
  local bright
  bright=$(flame_brightness "$first")
  [ "${bright:-0}" -gt 200 ] && pass "the torch's particles burn above it" || fail "no flame above the torch: $bright"
  wait_frames 2
  poll_running "$game" frame flame_moved && pass "the flame's particles move" || fail "the flame stood still"

  step "the crate"
  click_effect $crate
  poll_running "$game" frame looks $crate_moved red && pass "a click moves the crate" ||
    fail "the crate did not move: $(pixel $crate_moved)"

  step "the key"
  click_at $key
  poll_running "$game" frame eval 'looks $key wall && is_at $item yellow' &&
    pass "the key went into the inventory" || fail "the key: $(pixel $key), the cell: $(pixel $item)"

  step "down to the cellar"
  # The cellar comes in from below (its y from -384 to 384): the game stops mid-way for a screenshot.
  hold_in_slide Hall Cellar -384 384 0.1 0.6
  click_effect $door
  held_shot "the slide from the hall to the cellar mid-way"
  mid_slide && pass "the door opens: a slide from the hall to the cellar, mid-way ($held)" ||
    { keep_shot slide; fail "no slide mid-way ($held): top $(pixel 760 60), bottom $(pixel 760 740)"; }
  sign_hidden && pass "the cellar's sign does not show over the hall during the slide" ||
    { keep_shot slide; fail "the cellar's sign shows over the hall mid-slide: $(sign_pixels) white pixels"; }
  poll_running "$game" frame eval 'snap && is_at 760 200 dark && sign_shows' &&
    pass "at the slide's end the cellar is dark and its sign shows" ||
    { keep_shot cellar; fail "the cellar at the slide's end: $(pixel 760 200), sign $(sign_pixels) white pixels"; }
  xdotool mousemove --window "$window" 300 200
  poll_running "$game" frame hole_at_mouse && pass "the cellar is dark but for the light at the mouse" ||
    { keep_shot cellar; fail "the cellar's light: at the mouse $(pixel 300 240), away $(pixel 760 200)"; }
  xdotool mousemove --window "$window" 600 500
  poll_running "$game" frame eval 'snap && is_at 600 540 cellar && ! is_at 300 240 cellar' &&
    pass "the light follows the mouse" || fail "the light stayed: $(pixel 600 540), $(pixel 300 240)"

  step "the chest"
  click_effect $chest
  wait_frames 4

  step "out to the garden"
  click_at $arch
  poll_running "$game" frame looks $lawn green && pass "the arch leads out to the garden" ||
    { keep_shot garden; abort "no garden: $(pixel $lawn)"; }
  snap && cp "$shot" "$first"
  poll_running "$game" frame changed "$firefly_round" && pass "the firefly flies its round (a path animation)" ||
    fail "the firefly stood still"
  poll_running "$game" frame changed "$lantern" && pass "the lantern changes its picture (a frame sequence)" ||
    fail "the lantern kept its picture"
  # The cellar comes in from above (its y from 1152 to 384) while the garden slides down.
  hold_in_slide Garden Cellar 1152 384 0.1 0.6
  click_at $gate
  held_shot "the gate's slide mid-way"
  is_at 300 740 green && sign_hidden && pass "mid-way through the gate's slide the cellar's sign does not show over the garden ($held)" ||
    { keep_shot gate; fail "mid-way through the gate's slide ($held): lawn $(pixel 300 740), sign $(sign_pixels) white pixels"; }
  # The garden slides down out of the view: at its end the lawn has left the bottom.
  poll_running "$game" frame eval 'snap && ! is_at $lawn green && ! is_at 300 740 green' &&
    pass "the gate slides the cellar back in" || { keep_shot gate; abort "the garden stayed: $(pixel $lawn)"; }
  poll_running "$game" frame eval 'snap && is_at 760 200 dark && sign_shows' &&
    pass "back in the cellar, dark again, its sign shows" ||
    { keep_shot cellar; fail "back in the cellar: $(pixel 760 200), sign $(sign_pixels) white pixels"; }

  step "up to the hall"
  click_at $ladder
  wait_hall
  pass "the ladder leads back to the hall"
  poll_running "$game" frame eval 'snap && sign_hidden' && pass "the cellar's sign stays in the cellar" ||
    fail "the cellar's sign shows in the hall: $(sign_pixels) white pixels"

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
  # The music is heard from the start, and each click effect after its click and before the next one.
  read -r absent <"$wave.absent" || absent=
  [ -n "$absent" ] && [ "$absent" != 0 ] || fail "the wave file was there before the game started"
  local report
  report=$(sounds_of "$wave" "$absent" music start "$(head -n 1 "$work/clicks")")
  [ "$report" = music ] && pass "the wave output holds the music from the start" || fail "the wave output: $report"
  # shellcheck disable=SC2046
  report=$(sounds_of "$wave" "$absent" clicks $(cat "$work/clicks"))
  [ "${report%% *}" = clicks ] &&
    pass "the wave output holds each click effect after its click (seconds after: ${report#clicks })" ||
    fail "the click effects: $report"

  local saved
  saved=$(grep '^saved ' "$work/first.log")
  [ -n "$saved" ] && pass "saving told the sample's log the globals: $saved" || fail "no saved line in the log"

  step "the second start"
  use_wave "$work/second.wav"
  use_log second
  start_with_wave second
  wait_menu second
  grep -qF "Profile: $name," "$work/second.out" && pass "the profile is current at the next start" ||
    fail "current profile: $(grep Profile "$work/second.out")"
  grep -qxF "Music volume: 0.40" "$work/second.out" && pass "with the music volume it was given" ||
    fail "the music volume: $(grep Music "$work/second.out")"
  grep -qxF "profile $name (current)" "$work/second.log" && pass "the menu lists the profile as the current one" ||
    fail "the menu listed: $(cat "$work/second.log")"
  click_at $menu_load
  poll_running "$game" frame eval '! menu_shows' || abort "Load opened no save menu"
  click_at $slot1
  hold_load
  click_at $load_button
  loader_seen "saved game" restoring "the saved game's loader screen"
  wait_hall "$(echo $item | cut -d' ' -f1)" "$(echo $item | cut -d' ' -f2)" yellow
  local loaded
  loaded=$(now_us)
  looks $key wall && pass "loading slot 1 brings back the hall with the key in the inventory" ||
    fail "after the load the key is at its place: $(pixel $key)"
  is_at $crate_moved red && is_at $crate floor && pass "and the crate where it was moved" ||
    fail "the crate after the load: $(pixel $crate_moved)"
  poll_running "$game" script eval 'grep -q "^loaded " "$work/second.log"' || fail "no loaded line in the log"
  [ "$(grep '^loaded ' "$work/second.log")" = "loaded ${saved#saved }" ] &&
    pass "and the script globals saved" || fail "the globals: $(grep '^loaded ' "$work/second.log"), not $saved"
  # Two seconds of sound after the load are written before the game is closed.
  read -r absent <"$wave.absent" || absent=0
  poll_running "$game" frame eval '[ "$(($(stat -c %s "$wave") / 2))" -gt "$(((loaded - absent) / 1000000 * 22050 + 44100))" ]' ||
    fail "the wave file did not grow"
  close_window "$window"
  wait_exit "$game"
  no_panic second
  report=$(sounds_of "$wave" "$absent" music "$loaded" end)
  [ "$report" = music ] && pass "the music plays after the load" || fail "after the load: $report"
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
  click_at $menu_exit
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the menu's Exit ends the game with status 0" || fail "Exit: status $status: $(errors_of archive)"
  no_panic archive
}

scenario "playing the sample from its menu" first_run
scenario "the sample from Assets.zip" from_archive
finish
