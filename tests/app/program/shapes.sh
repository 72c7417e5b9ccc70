#!/usr/bin/env bash
# The bundled sample's vector shapes played with the mouse: the hall's spline shows as a line with the
# walker at its start; a click on the walker walks it along the spline; the wall's polygon hotspot is never
# drawn, a click inside it hangs the sign and a click inside its box but outside the triangle changes
# nothing; the bar still turns upright through its own animation; nothing is reported.
source "$(dirname "$0")/lib.sh"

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
# The number of the arc's points at the t given with no white line near them in the last screenshot.
line_missing() {
  local x y missing=0
  while read -r x y; do near "$x" "$y" white || missing=$((missing + 1)); done < <(arc_points "$@")
  echo "$missing"
}

walker_start=$(to_window -450 -340) walker_end=$(to_window -150 -340)
# Beside the start, off the line: under the walker before it walks, floor afterwards.
start_side=$(to_window -438 -352)
sign=$(to_window -420 300)
inside=$(to_window -200 220) outside=$(to_window -90 310)
# The hotspot's outline: two corners and the middle of its long side.
outline="$(to_window -228 192) $(to_window -72 192) $(to_window -150 260)"
bar="812 264" above_bar="812 180"
# The spots a click beside the triangle must leave as they are.
spots() { for spot in "$sign" "$inside" "$outside" "$start_side"; do pixel $spot; done; }

# shellcheck disable=SC2086
shapes() {
  use_sample
  start_game sample
  wait_window "$game" sample
  wait_hall $bar green
  pass "the sample's hall shows"

  step "looking at the shapes"
  looks $walker_start magenta && is_at $start_side magenta && pass "the walker stands at the start of the spline" ||
    fail "no walker at the start: $(pixel $walker_start)"
  local missing
  missing=$(line_missing 0.2 0.35 0.5 0.65 0.8)
  [ "$missing" = 0 ] && pass "the spline shows as a line" || fail "$missing points of the spline's line missing"
  local hidden=1 seen='' rgb
  set -- $outline
  while [ $# -ge 2 ]; do
    rgb=$(pixel "$1" "$2")
    seen="$seen ($rgb)"
    is_class $rgb wall || hidden=0
    shift 2
  done
  is_at $sign wall && [ "$hidden" = 1 ] && pass "the hotspot is not drawn and the sign is hidden" ||
    fail "hotspot or sign visible: outline$seen, sign $(pixel $sign)"

  step "clicking beside the triangle"
  # Inside the hotspot's box, outside its triangle: nothing changes. The press and release are taken and
  # the scene drawn within a few frames.
  local before after
  snap
  before=$(spots)
  click_at $outside
  wait_frames 4
  snap
  after=$(spots)
  [ "$before" = "$after" ] && pass "a click beside the triangle changes nothing" ||
    fail "a click beside the triangle changed the scene: $before / $after"
  step "clicking inside the triangle"
  click_at $inside
  poll_running "$game" frame looks $sign cyan && pass "a click inside the hotspot hangs the sign" ||
    fail "no sign after the hotspot click: $(pixel $sign)"

  step "clicking the walker"
  click_at $walker_start
  if poll_running "$game" frame looks $walker_end magenta; then
    pass "the walker walked to the end of the spline"
    is_at $start_side floor && pass "the start is empty again" || fail "start after the walk: $(pixel $start_side)"
    missing=$(line_missing 0.25 0.5 0.75)
    [ "$missing" = 0 ] && pass "the line shows on the way" || fail "$missing points of the line missing after the walk"
  else
    keep_shot shapes
    fail "the walker is not at the end: $(pixel $walker_end)"
  fi

  step "clicking the bar"
  click_at $bar
  poll_running "$game" frame looks $above_bar green && pass "a click turns the bar upright through its animation" ||
    fail "the bar did not turn: $(pixel $above_bar)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  [ ! -s "$work/sample.err" ] && pass "nothing was reported on stderr" ||
    fail "the sample reported: $(errors_of sample)"
}

scenario "the sample's shapes played with the mouse" shapes
finish
