#!/usr/bin/env bash
# The sample's light mask and object transition, played with the mouse: a click on the light switch darkens
# the hall but for a circle of light at the lamp ("lightMask"), a second click lights it again; a click on
# the day painting cross-fades it into the night painting within a second ("level.alphaObjectTransition"),
# after which the hall is drawn again with the night painting alone, and a click on the night painting fades
# back; the game ends with status 0 and reports nothing on stderr.
source "$(dirname "$0")/lib.sh"

# The spots checked, in window pixels: the lamp (the light's middle), the empty wall, the bar, the switch,
# and the painting's sky (its upper left).
lamp="212 264" wall="512 120" bar="812 264" switch="600 214" sky="659 379"

# Dark everywhere but at the lamp, in a fresh screenshot.
# shellcheck disable=SC2086
hall_dark() { snap && is_at $lamp yellow && is_at $wall dark && is_at $bar dark && is_at $sky dark; }
# The hall lit, with the day painting.
# shellcheck disable=SC2086
hall_lit() { snap && is_at $wall wall && is_at $lamp yellow && is_at $sky day; }
# The location drawn again (the wall shows) with the painting $1, and the game showing that painting alone: a
# cross-fade draws the wall too and its last frames look like its end, but until it is over both paintings
# are shown, and a click there still reaches the one that fades out.
# shellcheck disable=SC2086
painting_is() { snap && is_at $wall wall && is_at $sky "$1" && [ "$(cat "$work/shown" 2>/dev/null)" = "$1" ]; }
# What the checked spots show in the last screenshot, for a failure message.
# shellcheck disable=SC2086
seen() { echo "lamp $(pixel $lamp), wall $(pixel $wall), bar $(pixel $bar), sky $(pixel $sky)"; }

# A second probe in the application's on_update (after the level's update, in which a transition advances):
# a line in $work/both for each frame in which both paintings are shown. A cross-fade shows both from the
# frame that takes the click to its end; swapping their visibility at once would never show both. The
# paintings shown in the last frame ("day", "night" or "both") are in $work/shown.
add_paintings_probe() {
  local shown="object.getVisible(d) and object.getVisible(n)"
  local probe="local d, n = object.getIDByPath('Hall/Room/Day'), object.getIDByPath('Hall/Room/Night')"
  probe="$probe if object.isIDValid(d) and object.isIDValid(n) and $shown then"
  probe="$probe local f = io.open('$work/both', 'a') if f then f:write('.\\\\n') f:close() end end"
  local state="object.getVisible(d) and not object.getVisible(n) and 'day' or"
  state="$state object.getVisible(n) and not object.getVisible(d) and 'night' or 'both'"
  probe="$probe if object.isIDValid(d) and object.isIDValid(n) then local s = io.open('$work/shown', 'w')"
  probe="$probe if s then s:write($state) s:close() end end"
  sed -i "s|on_update=\"|on_update=\"$probe |" "$work/sample/Assets/Application/Application.xml"
}
both_shown() { if [ -f "$work/both" ]; then wc -l <"$work/both"; else echo 0; fi; }

# shellcheck disable=SC2086
light_and_paintings() {
  use_sample
  add_paintings_probe
  start_game sample
  wait_window "$game" sample
  wait_hall $sky day
  hall_lit && pass "the hall shows lit, with the day painting" || fail "not the lit hall: $(seen)"

  step "switching the light off"
  click_at $switch
  if poll_running "$game" frame hall_dark; then
    pass "the light switch darkens the hall but for a hole of light at the lamp"
  else
    keep_shot lightmask
    fail "not dark but at the lamp: $(seen)"
  fi
  step "switching the light on"
  click_at $switch
  poll_running "$game" frame hall_lit && pass "a second click lights the hall again" ||
    fail "still dark: $(seen)"

  step "cross-fading the painting"
  [ "$(both_shown)" = 0 ] || fail "both paintings were shown before any cross-fade"
  click_at $sky
  if poll_running "$game" frame painting_is night; then
    pass "a click cross-fades the day painting into the night painting, and the hall shows again"
    [ "$(both_shown)" -gt 0 ] && pass "both paintings were shown while the cross-fade ran" ||
      fail "the paintings swapped at once: no frame ran with both shown"
  else
    keep_shot lightmask
    fail "no night painting after the cross-fade: $(seen)"
  fi
  step "cross-fading back"
  click_at $sky
  poll_running "$game" frame painting_is day && pass "a click on the night painting fades back to day" ||
    fail "no day painting after the second cross-fade: $(seen)"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  [ ! -s "$work/sample.err" ] && pass "nothing was reported on stderr" ||
    fail "the sample reported: $(errors_of sample)"
}

scenario "the light mask and the painting's cross-fade" light_and_paintings
finish
