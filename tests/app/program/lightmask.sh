#!/usr/bin/env bash
# The sample's light mask and object transition, played with the mouse: a click on the light switch darkens
# the hall but for a circle of light at the lamp ("lightMask"), a second click lights it again; a click on
# the day painting cross-fades it into the night painting within a second ("level.alphaObjectTransition"),
# and a click on the night painting fades back; nothing is reported.
source "$(dirname "$0")/lib.sh"

# The spots checked, in window pixels: the lamp (the light's middle), the empty wall, the bar, the switch,
# and the painting's sky (its upper left).
lamp="212 264" wall="512 120" bar="812 264" switch="600 300" sky="659 379"

# Colour classes of this file: the darkness, and the two paintings' skies.
# shellcheck disable=SC2086
seen() {
  local rgb
  rgb=$(pixel $1 $2) || return 1
  set -- $rgb "$3"
  case $4 in
    dark) [ "$1" -lt 40 ] && [ "$2" -lt 40 ] && [ "$3" -lt 50 ] ;;
    day) [ "$3" -gt 200 ] && [ "$2" -gt 150 ] && [ "$1" -gt 90 ] && [ "$1" -lt 160 ] ;;
    night) [ "$3" -lt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 60 ] && [ "$2" -lt 70 ] ;;
    *) looks_in_shot "$1" "$2" "$3" "$4" ;;
  esac
}
# The lib's classes on the last screenshot's values.
looks_in_shot() {
  case $4 in
    yellow) [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ] ;;
    wall) [ "$3" -gt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 100 ] ;;
    *) return 1 ;;
  esac
}

# Dark everywhere but at the lamp, in a fresh screenshot.
# shellcheck disable=SC2086
hall_dark() { snap && seen $lamp yellow && seen $wall dark && seen $bar dark && seen $sky dark; }
# shellcheck disable=SC2086
hall_lit() { snap && seen $wall wall && seen $lamp yellow && seen $sky day; }
# The location drawn again (the wall shows) with one painting and not the other.
# shellcheck disable=SC2086
painting_is() { snap && seen $wall wall && seen $sky "$1"; }

# shellcheck disable=SC2086
light_and_paintings() {
  use_sample
  start_game sample
  wait_window "$game" sample
  step "waiting for the hall's first frame"
  poll_running "$game" frame hall_lit || {
    keep_shot lightmask
    abort "the hall with the day painting did not show: lamp $(pixel $lamp), wall $(pixel $wall), sky $(pixel $sky)"
  }
  pass "the hall shows with the day painting"

  step "switching the light off"
  click_at $switch
  if poll_running "$game" frame hall_dark; then
    pass "the light switch darkens the hall but for a hole of light at the lamp"
  else
    keep_shot lightmask
    fail "not dark but at the lamp: lamp $(pixel $lamp), wall $(pixel $wall), bar $(pixel $bar), sky $(pixel $sky)"
  fi
  step "switching the light on"
  click_at $switch
  poll_running "$game" frame hall_lit && pass "a second click lights the hall again" ||
    fail "still dark: wall $(pixel $wall), sky $(pixel $sky)"

  step "cross-fading the painting"
  click_at $sky
  if poll_running "$game" frame painting_is night; then
    pass "a click cross-fades the day painting into the night painting, and the hall shows again"
  else
    keep_shot lightmask
    fail "no night painting after the cross-fade: sky $(pixel $sky), wall $(pixel $wall)"
  fi
  step "cross-fading back"
  click_at $sky
  poll_running "$game" frame painting_is day && pass "a click on the night painting fades back to day" ||
    fail "no day painting after the second cross-fade: sky $(pixel $sky), wall $(pixel $wall)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic\|DX error\|failed" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(errors_of sample)"
}

scenario "the light mask and the painting's cross-fade" light_and_paintings
finish
