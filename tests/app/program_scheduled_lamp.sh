#!/usr/bin/env bash
# Whole-program check of scheduled commands on a private X server: in the bundled sample, a real click on the
# hall's lamp hides it at once, and the command the click scheduled brings it back about three seconds of
# game time later. Screenshots are taken with the mouse moved off the lamp (the game draws its cursor at the
# mouse). Usage:
#   program_scheduled_lamp.sh <vellomire executable> <close_window.py> <samples folder>
# Every wait is a bounded poll.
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

# Polls (every 0.05 s, up to $1 seconds) until the command $2... succeeds.
poll() {
  local limit=$(( $1 * 20 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
is_gone() { ! kill -0 "$1" 2>/dev/null; }
wait_exit() {
  if poll "$2" is_gone "$1"; then wait "$1"; status=$?; else status=124; fi
}
now() { date +%s.%N; }
# Seconds from $1 to $2, with one decimal.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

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
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# config.xml is read beside the executable itself, so the executable gets a folder of its own.
ln "$exe" "$work/game/vellomire" 2>/dev/null || cp "$exe" "$work/game/vellomire"
sed "s|<CONFIG |<CONFIG assets_path=\"$samples/\" |" "$samples/config.xml" >"$work/game/config.xml"

"$work/game/vellomire" >"$work/sample.out" 2>"$work/sample.err" &
game=$!
pids+=("$game")

shot="$work/shot.png"
window_of() { windows=$(xdotool search --pid "$1" 2>/dev/null) && [ -n "$windows" ]; }
pixel() {
  convert "$shot" -format "%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]" info:
}
snap() { import -window "$window" "$shot" 2>/dev/null; }
# Whether the pixel ($1, $2) has the colour class $3 in a fresh screenshot.
looks() {
  snap || return 1
  local rgb; rgb=$(pixel "$1" "$2") || return 1
  set -- $rgb "$3"
  case $4 in
    yellow) [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ] ;;
    wall) [ "$3" -gt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 100 ] ;;
  esac
}

# The lamp's middle and a spot of empty wall, in window pixels.
lamp="212 264" wall="512 120"
if poll 15 window_of "$game" && window=$(xdotool search --pid "$game" | head -n 1) && poll 10 looks $lamp yellow; then
  pass "the sample's lamp is on"
  # The hover step must see the mouse on the lamp before the press, as for a person.
  xdotool mousemove --window "$window" $lamp
  sleep 0.5
  clicked=$(now)
  xdotool click 1
  xdotool mousemove --window "$window" $wall
  if poll 5 looks $lamp wall; then
    pass "a click hides the lamp at once"
    if poll 20 looks $lamp yellow; then
      back=$(now)
      took=$(elapsed "$clicked" "$back")
      awk -v t="$took" 'BEGIN { exit !(t >= 2.5 && t <= 30) }' &&
        pass "the scheduled command brings the lamp back ${took} s after the click" ||
        fail "the lamp came back ${took} s after the click, not about 3 s"
    else
      fail "the lamp did not come back: $(pixel $lamp)"
    fi
  else
    fail "the click did not hide the lamp: $(pixel $lamp)"
  fi
  windows=$(xdotool search --pid "$game")
  # shellcheck disable=SC2086
  python3 "$closer" $windows
  wait_exit "$game" 10
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(cat "$work/sample.err")"
else
  fail "the sample's lamp did not show"; cat "$work/sample.err"
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
