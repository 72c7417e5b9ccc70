#!/usr/bin/env bash
# Whole-program check of the sample's vector shapes on a private X server, played with the mouse and checked
# on screenshots: the hall's spline shows as a line with the walker at its start; a click on the walker walks
# it along the spline; the wall's polygon hotspot is never drawn, a click inside it hangs the sign and a
# click inside its box but outside the triangle changes nothing; the bar still turns upright through its own
# animation; nothing is reported. Usage:
#   program_shapes.sh <vellomire executable> <close_window.py> <samples folder>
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

# Polls until the command $2... succeeds, for up to $1 seconds of wall time (a screenshot may take a while
# on a busy machine, so tries are not counted).
poll() {
  local deadline=$((SECONDS + $1)); shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}
is_gone() { ! kill -0 "$1" 2>/dev/null; }
wait_exit() {
  if poll "$2" is_gone "$1"; then wait "$1"; status=$?; else status=124; fi
}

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
pids+=("$game")

shot="$work/shot.png" raw="$work/shot.rgb" width=0
window_of() { windows=$(xdotool search --pid "$1" 2>/dev/null) && [ -n "$windows" ]; }
# Takes a screenshot of the window, also as raw RGB bytes, so that pixels are read without an image tool.
snap() {
  import -window "$window" "$shot" 2>/dev/null && convert "$shot" -depth 8 rgb:"$raw" &&
    width=$(identify -format %w "$shot")
}
# "r g b" of $3 pixels (default 1) from the window's pixel ($1, $2) rightwards in the last screenshot.
pixel() {
  od -An -v -tu1 -w3 -j $(( ($2 * width + $1) * 3 )) -N $(( ${3:-1} * 3 )) "$raw" | sed 's/^ *//;s/  */ /g'
}
# Whether r g b ($1 $2 $3) belong to the colour class $4.
is_class() {
  case $4 in
    yellow) [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ] ;;
    green) [ "$2" -gt 140 ] && [ "$1" -lt 130 ] && [ "$3" -lt 170 ] ;;
    magenta) [ "$1" -gt 200 ] && [ "$2" -lt 80 ] && [ "$3" -gt 200 ] ;;
    cyan) [ "$1" -lt 80 ] && [ "$2" -gt 180 ] && [ "$3" -gt 180 ] ;;
    white) [ "$1" -gt 200 ] && [ "$2" -gt 200 ] && [ "$3" -gt 200 ] ;;
    wall) [ "$3" -gt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 100 ] ;;
    floor) [ "$1" -gt 80 ] && [ "$1" -lt 140 ] && [ "$3" -lt 80 ] && [ "$1" -gt "$3" ] ;;
  esac
}
# Whether the pixel ($1, $2) has the colour class $3 in a fresh screenshot.
looks() {
  snap || return 1
  local rgb; rgb=$(pixel "$1" "$2") || return 1
  # shellcheck disable=SC2086
  is_class $rgb "$3"
}
# Whether a pixel of the colour class $3 lies within 2 pixels of ($1, $2) in the last screenshot: lines are
# one pixel wide and may fall on either side of the exact point.
near() {
  local rgb row
  for ((row = $2 - 2; row <= $2 + 2; row++)); do
    while read -r rgb; do
      # shellcheck disable=SC2086
      is_class $rgb "$3" && return 0
    done < <(pixel $(($1 - 2)) "$row" 5)
  done
  return 1
}
# Moves the mouse there, lets the frames' hover step see it, then presses and releases the left button.
click_at() {
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.5
  xdotool click 1
}
# The window pixel of a world point: the location's origin is the middle of the 1024 x 768 view, y up.
to_window() { echo "$(($1 + 512)) $((384 - $2))"; }
# Window pixels of the hall's arc (points -450;-340 and -150;-340, handles 80;150 and -80;150) at the t given.
arc_points() {
  python3 - "$@" <<'PY'
import sys
p0, c0, c1, p1 = (-450, -340), (-370, -190), (-230, -190), (-150, -340)
for t in map(float, sys.argv[1:]):
    u = 1 - t
    w = (u ** 3, 3 * t * u * u, 3 * t * t * u, t ** 3)
    x = sum(k * p[0] for k, p in zip(w, (p0, c0, c1, p1)))
    y = sum(k * p[1] for k, p in zip(w, (p0, c0, c1, p1)))
    print(round(x + 512), round(384 - y))
PY
}

walker_start=$(to_window -450 -340) walker_end=$(to_window -150 -340)
# Beside the start, off the line: under the walker before it walks, floor afterwards.
start_side=$(to_window -438 -352)
sign=$(to_window -420 300)
inside=$(to_window -200 220) outside=$(to_window -90 310)
# The hotspot's outline: two corners and the middle of its long side.
outline="$(to_window -228 192) $(to_window -72 192) $(to_window -150 260)"
bar="812 264" above_bar="812 180"

if poll 15 window_of "$game" && window=$(xdotool search --pid "$game" | head -n 1) && poll 10 looks $bar green; then
  pass "the sample's hall shows"
  looks $walker_start magenta && looks $start_side magenta && pass "the walker stands at the start of the spline" ||
    fail "no walker at the start: $(pixel $walker_start)"
  snap
  drawn=0
  while read -r x y; do near "$x" "$y" white || drawn=$((drawn + 1)); done < <(arc_points 0.2 0.35 0.5 0.65 0.8)
  [ "$drawn" = 0 ] && pass "the spline shows as a line" || fail "$drawn points of the spline's line missing"
  hidden=1 seen=
  set -- $outline
  while [ $# -ge 2 ]; do
    rgb=$(pixel "$1" "$2"); seen="$seen ($rgb)"
    # shellcheck disable=SC2086
    is_class $rgb wall || hidden=0
    shift 2
  done
  looks $sign wall && [ "$hidden" = 1 ] && pass "the hotspot is not drawn and the sign is hidden" ||
    fail "hotspot or sign visible: outline$seen, sign $(pixel $sign)"

  # Inside the hotspot's box, outside its triangle: nothing changes.
  snap; before=$(for spot in "$sign" "$inside" "$outside" "$start_side"; do pixel $spot; done)
  click_at $outside; sleep 0.5
  snap; after=$(for spot in "$sign" "$inside" "$outside" "$start_side"; do pixel $spot; done)
  [ "$before" = "$after" ] && pass "a click beside the triangle changes nothing" ||
    fail "a click beside the triangle changed the scene: $before / $after"
  click_at $inside
  poll 5 looks $sign cyan && pass "a click inside the hotspot hangs the sign" ||
    fail "no sign after the hotspot click: $(pixel $sign)"

  click_at $walker_start
  sleep 2.5
  if poll 10 looks $walker_end magenta; then
    pass "the walker walked to the end of the spline"
    looks $start_side floor && pass "the start is empty again" || fail "start after the walk: $(pixel $start_side)"
    missing=0
    while read -r x y; do near "$x" "$y" white || missing=$((missing + 1)); done < <(arc_points 0.25 0.5 0.75)
    [ "$missing" = 0 ] && pass "the line shows on the way" || fail "$missing points of the line missing after the walk"
  else
    fail "the walker is not at the end: $(pixel $walker_end)"
    cp "$shot" "${TMPDIR:-/tmp}/vellomire-shapes-shot.png" 2>/dev/null
  fi

  click_at $bar
  poll 5 looks $above_bar green && pass "a click turns the bar upright through its animation" ||
    fail "the bar did not turn: $(pixel $above_bar)"

  windows=$(xdotool search --pid "$game")
  # shellcheck disable=SC2086
  python3 "$closer" $windows
  wait_exit "$game" 10
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  [ ! -s "$work/sample.err" ] && pass "nothing was reported on stderr" ||
    fail "the sample reported: $(cat "$work/sample.err")"
else
  fail "the sample's hall did not show"; [ -f "$shot" ] && cp "$shot" "${TMPDIR:-/tmp}/vellomire-shapes-shot.png"
  cat "$work/sample.err"
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
