#!/usr/bin/env bash
# Whole-program check of the particle effects on a private X server: the sample hall's torch flame (a
# particle system playing from the start) moves between two screenshots taken 0.3 s apart, while the room
# far from it stays the same; the game ends with status 0 and reports nothing on stderr. Usage:
#   program_particles.sh <vellomire executable> <close_window.py> <samples folder>
# Every wait is a bounded poll.
set -u

exe=$1
closer=$2
samples=$3
work=$(mktemp -d)
failures=0
passes=0
xvfb=
game=

cleanup() {
  [ -n "$game" ] && kill -KILL "$game" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }

# Polls (every 0.05 s, up to $1 seconds) until the command $2... succeeds.
poll() {
  local limit=$(( $1 * 20 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
is_gone() { ! kill -0 "$1" 2>/dev/null; }

# A private X server on a free display (Xvfb chooses it and tells it through -displayfd).
mkfifo "$work/displayfd"
exec 4<>"$work/displayfd"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 2>"$work/xvfb.log" &
xvfb=$!
read -r -t 10 number <&4 || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
exec 4<&-
export DISPLAY=":$number"

mkdir -p "$work/data" "$work/run" "$work/game"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" VELLOMIRE_PANIC=stderr
# The window system's libraries keep a few allocations to the end; leaks are checked by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# config.xml is read beside the executable itself, so the executable gets a folder of its own.
ln "$exe" "$work/game/vellomire" 2>/dev/null || cp "$exe" "$work/game/vellomire"
sed "s|<CONFIG |<CONFIG assets_path=\"$samples/\" |" "$samples/config.xml" >"$work/game/config.xml"

"$work/game/vellomire" >"$work/sample.out" 2>"$work/sample.err" &
game=$!

window_of() { windows=$(xdotool search --pid "$1" 2>/dev/null) && [ -n "$windows" ]; }
# Takes a screenshot of the window into $1.
snap() { import -window "$window" "$1" 2>/dev/null; }
# "r g b" of pixel ($2, $3) of the screenshot $1.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}
# Whether the lamp (yellow, at 212;264) shows: the hall is drawn.
hall_shows() {
  snap "$work/first.png" || return 1
  local rgb; rgb=$(pixel "$work/first.png" 212 264) || return 1
  set -- $rgb
  [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ]
}
# The number of pixels that differ between the same region (WxH+X+Y) of two screenshots.
differing() {
  convert "$1" -crop "$3" +repage "$work/a.png" && convert "$2" -crop "$3" +repage "$work/b.png" &&
    compare -metric AE -fuzz 2% "$work/a.png" "$work/b.png" null: 2>&1 >/dev/null | cut -d' ' -f1
}
# Whether some pixel of the flame's region is bright (the flame adds light to the blue wall).
flame_burns() {
  convert "$1" -crop "$flame" +repage -colorspace Gray -format "%[fx:int(255*maxima+0.5)]" info:
}

# The torch stands at window (382, 352..416); its flame burns above the stick's top.
flame="60x110+352+270"
# Far from it: the wall in the top right corner and the floor at the bottom left.
far_regions="300x150+620+20 300x120+20+640"
if poll 20 window_of "$game" && window=$(xdotool search --pid "$game" | head -n 1) && poll 15 hall_shows; then
  pass "the sample's hall shows"
  snap "$work/shot1.png"
  sleep 0.3
  snap "$work/shot2.png"
  bright=$(flame_burns "$work/shot1.png")
  [ "${bright:-0}" -gt 200 ] && pass "the torch's flame burns above it" || fail "no flame above the torch: $bright"
  moved=$(differing "$work/shot1.png" "$work/shot2.png" "$flame")
  [ "${moved:-0}" -gt 20 ] && pass "the flame moves between two screenshots 0.3 s apart ($moved pixels)" ||
    fail "the flame did not move: ${moved:-none} pixels differ"
  still=0
  for region in $far_regions; do
    count=$(differing "$work/shot1.png" "$work/shot2.png" "$region")
    [ "${count:-1}" = 0 ] || still=1
  done
  [ $still = 0 ] && pass "far from the flame the room stays the same" || fail "the room changed far from the flame"
  # shellcheck disable=SC2086
  python3 "$closer" $(xdotool search --pid "$game")
  if poll 10 is_gone "$game"; then
    wait "$game"; status=$?
    [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  else
    fail "the sample did not end after its window closed"
  fi
  [ ! -s "$work/sample.err" ] && pass "nothing was reported on stderr" ||
    fail "the sample reported: $(cat "$work/sample.err")"
  game=
else
  fail "the sample's hall did not show"; cat "$work/sample.err"
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
