#!/usr/bin/env bash
# Whole-program checks of the game executable on a private X server: the start-up order of the application
# scripts, closing the window, SIGTERM, a second copy, failed start-ups, and the sample game played with the
# mouse, checked on screenshots. Usage:
#   program_test.sh <vellomire executable> <close_window.py> <samples folder>
# Every wait is a bounded poll; the whole run takes a few seconds.
set -u

exe=$1
closer=$2
samples=$3
work=$(mktemp -d)
failures=0
passes=0
xvfb=
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }

# Polls (every 0.05 s, up to $2 seconds) until the command $3... succeeds.
poll() {
  local limit=$(( $1 * 20 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
has_line() { grep -qx -- "$2" "$1" 2>/dev/null; }
is_gone() { ! kill -0 "$1" 2>/dev/null; }

# Waits up to $2 seconds for process $1 to end; sets status (124 when it did not end).
wait_exit() {
  if poll "$2" is_gone "$1"; then wait "$1"; status=$?; else status=124; fi
}

# A private X server on a free display (Xvfb chooses it and tells it through -displayfd).
# The pipe is opened for reading and writing, so that neither side waits for the other to open it.
mkfifo "$work/displayfd"
exec 4<>"$work/displayfd"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 2>"$work/xvfb.log" &
xvfb=$!
read -r -t 10 number <&4 || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
exec 4<&-
export DISPLAY=":$number"

mkdir -p "$work/data" "$work/run" "$work/game"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" VELLOMIRE_PANIC=stderr
# Sound through OpenAL Soft's null driver, alike on machines with and without a sound card.
export ALSOFT_DRIVERS=null ALSOFT_LOGLEVEL=0
# The window system's libraries keep a few allocations to the end; leaks are checked by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# config.xml is read beside the executable itself, so the executable gets a folder of its own.
ln "$exe" "$work/game/vellomire" 2>/dev/null || cp "$exe" "$work/game/vellomire"

log="$work/log"
# Lua that appends one line to the log.
write() { echo "local f = io.open('$log', 'a') f:write('$1', '\\n') f:close()"; }

# A game whose assets are in $work/<name>/Assets; $2 is on_exit.
make_game() {
  local assets="$work/$1/Assets"
  mkdir -p "$assets/Application/Scripts" "$assets/Animations"
  echo "<ROOT><ANIMATIONS/></ROOT>" >"$assets/Animations/Animations.xml"
  cat >"$work/game/config.xml" <<XML
<ROOT><CONFIG title="Program test" assets_path="$work/$1/"/><SETTINGS fullscreen="0"/></ROOT>
XML
  cat >"$assets/Application/Application.xml" <<XML
<APPLICATION on_load="$(write load)" on_exit="$2" on_finish="$(write finish)">
  <SCRIPTS><S name="second.lua"/><S name="first.lua"/></SCRIPTS>
</APPLICATION>
XML
  write second >"$assets/Application/Scripts/second.lua"
  write first >"$assets/Application/Scripts/first.lua"
  rm -f "$log"
}

start_game() {
  "$work/game/vellomire" >"$work/$1.out" 2>"$work/$1.err" &
  game=$!
  pids+=("$game")
}

window_of() { windows=$(xdotool search --pid "$1" 2>/dev/null) && [ -n "$windows" ]; }
close_window() {
  local windows=
  poll 10 window_of "$1" || { fail "no window of process $1"; return 1; }
  # shellcheck disable=SC2086
  python3 "$closer" $windows
}

# 1. The scripts run in their listed order, then on_load; a close with an empty on_exit quits in order.
make_game closing ""
start_game closing
if poll 15 has_line "$log" load; then
  [ "$(tr '\n' ' ' <"$log")" = "second first load " ] && pass "scripts in order, then on_load" ||
    fail "start-up order: $(tr '\n' ' ' <"$log")"
  close_window "$game"
  wait_exit "$game" 10
  [ "$status" = 0 ] && pass "closing quits with status 0" || fail "close: status $status"
  has_line "$log" finish && pass "on_finish after the close" || fail "no on_finish after the close"
else
  fail "the game did not load"; cat "$work/closing.err"
fi

# 2. An on_exit that runs without error keeps the game running; a second copy leaves at once; SIGTERM ends
# the first in order.
make_game vetoing "$(write exit)"
start_game vetoing
first=$game
if poll 15 has_line "$log" load; then
  start_game second
  wait_exit "$game" 10
  [ "$status" = 0 ] && pass "a second copy ends with status 0" || fail "second copy: status $status"
  grep -q "Another copy of game already running" "$work/second.err" &&
    pass "a second copy says another copy runs" || fail "second copy message: $(cat "$work/second.err")"
  [ "$(grep -c . "$log")" = 3 ] || fail "the second copy ran scripts"

  close_window "$first"
  if poll 10 has_line "$log" exit; then
    sleep 0.3
    kill -0 "$first" 2>/dev/null && pass "on_exit keeps the game running" || fail "the game ended after on_exit"
  else
    fail "on_exit did not run"
  fi
  kill -TERM "$first"
  wait_exit "$first" 10
  [ "$status" = 0 ] && pass "SIGTERM ends with status 0" || fail "SIGTERM: status $status"
  has_line "$log" finish && pass "on_finish after SIGTERM" || fail "no on_finish after SIGTERM"
else
  fail "the vetoing game did not load"; cat "$work/vetoing.err"
fi

# 3. Failed start-ups end with a non-zero status after their panic.
make_game missing ""
rm -rf "$work/missing/Assets"
start_game missing
wait_exit "$game" 15
[ "$status" != 0 ] && [ "$status" != 124 ] && pass "missing assets fail the start-up" ||
  fail "missing assets: status $status"
grep -q "Game assets not found" "$work/missing.err" && pass "missing assets panic" ||
  fail "missing assets message: $(cat "$work/missing.err")"

make_game unreadable ""
echo "<APPLICATION" >"$work/unreadable/Assets/Application/Application.xml"
start_game unreadable
wait_exit "$game" 15
[ "$status" != 0 ] && [ "$status" != 124 ] && pass "an unreadable application file fails the start-up" ||
  fail "unreadable application file: status $status"
grep -q "Error loading application data" "$work/unreadable.err" && pass "application file panic" ||
  fail "application file message: $(cat "$work/unreadable.err")"
[ ! -e "$log" ] || fail "scripts ran without an application file"

# 4. The sample game, as a person plays it: the hall shows; a click on the empty wall changes nothing; a
# click on the lamp hides it, on the crate moves it to the right, on the bar turns it upright; each change
# shows in the next frames; closing the window ends with status 0 and nothing was reported.
sed "s|<CONFIG |<CONFIG assets_path=\"$samples/\" |" "$samples/config.xml" >"$work/game/config.xml"
start_game sample
shot="$work/shot.png"
# "r g b" of the window's pixel ($1, $2) in the last screenshot.
pixel() {
  convert "$shot" -format "%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]" info:
}
# Takes a screenshot of the sample's window.
snap() { import -window "$window" "$shot" 2>/dev/null; }
# Whether the pixel ($1, $2) has the colour class $3 in a fresh screenshot.
looks() {
  snap || return 1
  local rgb; rgb=$(pixel "$1" "$2") || return 1
  set -- $rgb "$3"
  case $4 in
    yellow) [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ] ;;
    red) [ "$1" -gt 140 ] && [ "$2" -lt 90 ] && [ "$3" -lt 70 ] ;;
    green) [ "$2" -gt 140 ] && [ "$1" -lt 130 ] && [ "$3" -lt 170 ] ;;
    wall) [ "$3" -gt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 100 ] ;;
    floor) [ "$1" -gt 80 ] && [ "$1" -lt 140 ] && [ "$3" -lt 80 ] && [ "$1" -gt "$3" ] ;;
  esac
}
# Moves the mouse there and lets the frames' hover step see it (a press is dispatched to what was under the
# mouse at the last hover step, as for a person), then presses and releases the left button.
click_at() {
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.5
  xdotool click 1
}
# The spots checked, in window pixels: lamp, crate, bar, the wall above the bar, the empty wall, the crate's
# place after one move.
lamp="212 264" crate="542 544" bar="812 264" above_bar="812 180" wall="512 120" moved="742 544"
if poll 15 window_of "$game" && window=$(xdotool search --pid "$game" | head -n 1) && poll 10 looks $lamp yellow; then
  pass "the sample's hall shows"
  looks $crate red && looks $bar green && looks $above_bar wall && looks $moved floor &&
    pass "the crate, the bar and the room are where they belong" ||
    fail "first frame: crate $(pixel $crate), bar $(pixel $bar), above the bar $(pixel $above_bar)"
  snap; before=$(for spot in "$lamp" "$crate" "$bar" "$above_bar" "$wall" "$moved"; do pixel $spot; done)
  click_at $wall; sleep 0.5
  snap; after=$(for spot in "$lamp" "$crate" "$bar" "$above_bar" "$wall" "$moved"; do pixel $spot; done)
  [ "$before" = "$after" ] && pass "a click on the empty wall changes nothing" ||
    fail "the empty wall click changed the scene: $before / $after"
  click_at $lamp
  poll 5 looks $lamp wall && pass "a click hides the lamp" || fail "the lamp is still there: $(pixel $lamp)"
  click_at $crate
  poll 5 looks $moved red && looks $crate floor && pass "a click moves the crate to the right" ||
    fail "the crate did not move: $(pixel $crate) / $(pixel $moved)"
  click_at $bar
  poll 5 looks $above_bar green && pass "a click turns the bar upright" ||
    fail "the bar did not turn: $(pixel $above_bar)"
  close_window "$game"
  wait_exit "$game" 10
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(cat "$work/sample.err")"
else
  fail "the sample's hall did not show"; [ -f "$shot" ] && cp "$shot" "${TMPDIR:-/tmp}/vellomire-sample-shot.png"
  cat "$work/sample.err"
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
