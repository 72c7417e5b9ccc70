#!/usr/bin/env bash
# Whole-program check of the hover hint in the sample game, on a private X server: the mouse moved onto the
# lamp shows the hint box just above and right of the mouse in the hall's hint_back_color with text-coloured
# pixels inside; moved onto the empty wall, the box is gone; nothing is reported. Usage:
#   program_fonts.sh <vellomire executable> <samples folder>
# Every wait is a bounded poll.
set -u

exe=$1
samples=$2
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

mkfifo "$work/displayfd"
exec 4<>"$work/displayfd"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 2>"$work/xvfb.log" &
xvfb=$!
read -r -t 10 number <&4 || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
exec 4<&-
export DISPLAY=":$number"

mkdir -p "$work/data" "$work/run" "$work/game"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" VELLOMIRE_PANIC=stderr
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
ln "$exe" "$work/game/vellomire" 2>/dev/null || cp "$exe" "$work/game/vellomire"
sed "s|<CONFIG |<CONFIG assets_path=\"$samples/\" |" "$samples/config.xml" >"$work/game/config.xml"

"$work/game/vellomire" >"$work/sample.out" 2>"$work/sample.err" &
game=$!

shot="$work/shot.png"
snap() { import -window "$window" "$shot" 2>/dev/null; }
# "r g b" of the window's pixel ($1, $2) in the last screenshot.
pixel() {
  convert "$shot" -format "%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]" info:
}
# Whether the pixel ($1, $2) of a fresh screenshot has the colour class $3.
looks() {
  snap || return 1
  local rgb; rgb=$(pixel "$1" "$2") || return 1
  set -- $rgb "$3"
  case $4 in
    # the hall's hint_back_color: red 60, green 20, blue 80
    hint) [ "$1" -ge 48 ] && [ "$1" -le 72 ] && [ "$2" -ge 8 ] && [ "$2" -le 32 ] && [ "$3" -ge 68 ] && [ "$3" -le 92 ] ;;
    yellow) [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ] ;;
    wall) [ "$3" -gt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 100 ] ;;
  esac
}
# The number of near-white pixels (the white hint text) in the rectangle $3 x $4 at ($1, $2) of the last
# screenshot.
white_in() {
  convert "$shot" -crop "$3x$4+$1+$2" +repage -fx "(r>0.8&&g>0.8&&b>0.8)?1:0" -format "%[fx:int(mean*w*h+0.5)]" info:
}

# Window pixels: the lamp's centre, and a spot of the empty wall.
mx=212 my=264 wall_x=512 wall_y=120
window_of() { window=$(xdotool search --pid "$game" 2>/dev/null | head -n 1) && [ -n "$window" ]; }
if poll 20 window_of && poll 20 looks $mx $my yellow; then
  pass "the sample's hall shows"
  looks $((mx + 2)) $((my - 2)) yellow && pass "no hint before the mouse comes" || fail "a hint before the mouse"
  xdotool mousemove --window "$window" $mx $my
  # The box's lower-left corner is the mouse point: just above and right of it lies the box.
  if poll 10 looks $((mx + 2)) $((my - 2)) hint; then
    pass "resting on the lamp shows the hint box above and right of the mouse"
    looks $((mx - 3)) $((my + 3)) yellow && pass "nothing of the box below and left of the mouse" ||
      fail "below-left of the mouse: $(pixel $((mx - 3)) $((my + 3)))"
    looks $((mx + 40)) $((my - 2)) hint && pass "the box reaches along the text" ||
      fail "the box is short: $(pixel $((mx + 40)) $((my - 2)))"
    white=$(white_in $mx $((my - 20)) 100 20)
    [ "$white" -ge 20 ] && pass "text-coloured pixels inside the box ($white)" ||
      fail "no text in the box ($white white pixels)"
    cp "$shot" "$work/hint.png"
  else
    fail "no hint box at the lamp: $(pixel $((mx + 2)) $((my - 2)))"
    cp "$shot" "${TMPDIR:-/tmp}/vellomire-hint-shot.png"
  fi
  xdotool mousemove --window "$window" $wall_x $wall_y
  poll 10 looks $((mx + 2)) $((my - 2)) yellow && looks $((wall_x + 2)) $((wall_y - 2)) wall &&
    pass "on the empty wall the box is gone" ||
    fail "the box stayed: lamp $(pixel $((mx + 2)) $((my - 2))), wall $(pixel $((wall_x + 2)) $((wall_y - 2)))"
  kill -TERM "$game"
  if poll 10 is_gone "$game"; then wait "$game"; status=$?; else status=124; fi
  [ "$status" = 0 ] && pass "the sample ends with status 0" || fail "the sample's status: $status"
  game=
  if grep -qE "Panic|runtime error|AddressSanitizer|Cannot load resource" "$work/sample.err" "$work/sample.out"; then
    fail "the sample reported: $(cat "$work/sample.err" "$work/sample.out")"
  else
    pass "the sample reported nothing"
  fi
else
  fail "the sample's hall did not show"; cat "$work/sample.err"
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
