#!/usr/bin/env bash
# The sample's torch flames stay on their torches wherever their location is drawn. The hall slides away to
# the cellar (the key, then the door): mid-way the hall's flame burns above its torch, which moves up with the
# hall, and so does the cellar's above its own, coming in from below. Through the arch to the garden and back
# through the gate, the cellar slides in from above: its flame neither floats over the garden before the
# cellar comes in nor trails behind its torch. A game saved in the dark cellar with its torch lit, by the
# HUD's Save, is loaded by the HUD's Load at the next start; up the ladder to the hall and down again through
# the door, both flames are on their torches mid-slide once more. A game saved in the slide from the hall,
# loaded at the next start, has the hall's flame on its torch as the slide goes on.
source "$(dirname "$0")/lib.sh"

# Window pixels: the hall's key and door, the cellar's ladder and arch, the garden's gate and lawn, the
# HUD's Save and Load buttons, a spot of the cellar's wall (dark under the light mask).
key="274 444" door="912 404" ladder="212 324" arch="832 534" gate="212 534" lawn="760 200"
save="67 27" load="177 27" cellar_wall="760 200"
# The window columns through the middle of the hall's torch and of the cellar's; at rest the bottom ends of
# their sticks are at rows 435 and 355.
hall_torch=382 cellar_torch=512 cellar_rest=355

# The slides take 20 seconds here instead of 2 and 1.5, and the cellar darkens 30 seconds after it is entered
# instead of 2. The game is stopped at each moment looked at (hold_in_slide), but the real clock that drives
# a slide runs on meanwhile: on a busy machine a stop lasts some seconds (12 s slides were seen to jump past
# the cellar's torch, and past the 4 s of rest before the dark). A slow slide leaves room for two such
# moments one after the other, and ten seconds for the cellar's torch at rest before the dark.
slides_and_dark="20 30"

# torch_report <ppm> <column>: the torch in that column of the screenshot and the flame's pixels around it,
# as "<bottom> <near> <above> <below>", "hidden <bottom>" when the HUD's white field or bottom panel covers
# where the flame would burn, or "none" when no torch shows there. The torch is the first run of 30 to 80
# pixels of its colours from the top; <bottom> is its last row. Bright pixels (the flame adds light up to
# white) within 30 pixels of the column are counted from 40 to 160 rows above the bottom (<near>: the flame on
# its torch), from 170 to 250 above it (<above>) and from 5 to 150 below it (<below>), but for those of the
# HUD.
torch_report() {
  python3 - "$@" <<'PY'
import sys
path, column = sys.argv[1], int(sys.argv[2])
data = open(path, 'rb').read()
_, size, _, pixels = data.split(b'\n', 3)
width, height = map(int, size.split())
def rgb(x, y):
    i = (y * width + x) * 3
    return pixels[i], pixels[i + 1], pixels[i + 2]
# The torch's wood (brown, green and blue in fixed proportions to red) or its iron band (grey).
def stick(r, g, b):
    return (55 <= r <= 180 and 0.6 * r <= g <= 0.72 * r and 0.28 * r <= b <= 0.45 * r) or \
           (60 <= r <= 85 and abs(r - g) < 10 and abs(g - b) < 12)
def bright(r, g, b): return r + g + b >= 600
hud = [(420, 385, 725, 425), (420, 640, 725, height)]
bottom, start = None, None
for y in range(height + 1):
    if y < height and stick(*rgb(column, y)):
        start = y if start is None else start
        continue
    if start is not None and y < height and 30 <= y - start <= 80:
        bottom = y - 1
        break
    start = None
if bottom is None:
    sys.exit(print('none'))
if any(x0 < column + 31 and column - 30 < x1 and y0 < bottom - 44 and bottom - 90 < y1 for x0, y0, x1, y1 in hud):
    sys.exit(print('hidden', bottom))
near = above = below = 0
for y in range(max(0, bottom - 250), min(height, bottom + 151)):
    for x in range(column - 30, column + 31):
        if any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in hud) or not bright(*rgb(x, y)):
            continue
        rise = bottom - y
        near += 40 <= rise <= 160
        above += 170 <= rise <= 250
        below += -150 <= rise <= -5
print(bottom, near, above, below)
PY
}
# garden_report <ppm>: "<edge> <bright>" for a screenshot of the cellar sliding in over the garden: the row
# where the lawn begins in column 300 (the cellar's lower edge), and the number of bright pixels where the
# cellar's flame burns at rest (60 x 96 pixels around column 512 from row 250), leaving out the rows of the
# garden's sign, which slides down through them.
garden_report() {
  python3 - "$@" <<'PY'
import sys
_, size, _, pixels = open(sys.argv[1], 'rb').read().split(b'\n', 3)
width, height = map(int, size.split())
def rgb(x, y):
    i = (y * width + x) * 3
    return pixels[i], pixels[i + 1], pixels[i + 2]
edge = next((y for y in range(height) if (lambda r, g, b: g > 140 and r < 130 and b < 170)(*rgb(300, y))), height)
print(edge, sum(sum(rgb(x, y)) >= 600 for y in range(250, 346) if not edge + 50 <= y < edge + 120
                for x in range(482, 542)))
PY
}

# on_torch <what> <screenshot> <column> <lowest> <highest> <progress>: checks that the screenshot shows the
# torch of the column mid-way (the bottom of its stick between the two rows) with its flame on it: bright
# pixels just above the stick, none further above or below.
on_torch() {
  local report bottom near above below
  report=$(torch_report "$2" "$3")
  read -r bottom near above below <<<"$report"
  if [[ $bottom =~ ^[0-9]+$ ]] && [ "$bottom" -ge "$4" ] && [ "$bottom" -le "$5" ] && [ "$near" -ge 10 ] &&
    [ "$above" = 0 ] && [ "$below" = 0 ]; then
    pass "$1: the flame burns on its torch (torch bottom, bright near, above, below: $report; progress $6)"
  else
    [ "$2" = "$shot" ] || cp "$2" "$shot"
    keep_shot "flames-$3"
    fail "$1: not mid-way (bottom rows $4 to $5) with the flame on its torch (torch bottom, bright near, above," \
      "below: $report; progress $6)"
  fi
}
# Whether the last screenshot shows the torch of the column at rest with its bottom at the row, the report in
# $report.
at_rest() { report=$(torch_report "$shot" "$1") && [ "${report%% *}" = "$2" ]; }
# The same, with its flame burning on it.
burns_at_rest() {
  snap && at_rest "$@" || return 1
  local near above below
  read -r _ near above below <<<"$report"
  [ "$near" -ge 10 ] && [ "$above" = 0 ] && [ "$below" = 0 ]
}
# The cellar in the dark (its wall under the light mask).
# shellcheck disable=SC2086
dark_cellar() { looks $cellar_wall dark; }
# The hall slides away to the cellar through its door (the key must be in the inventory). The cellar's y
# goes from -384 to 384: the hall's torch is mid-way (its bottom rows 90 to 300) while the slide's progress is
# 0.18 to 0.45, the cellar's (rows 357 to 630) from 0.64 to 1 but for 0.79 to 0.9, where the HUD's white field
# covers its flame. Then the cellar rests, not yet dark. Each moment is asked for before the game goes on
# from the one before, and looked into once all are taken.
# shellcheck disable=SC2086
hall_to_cellar() {
  local rest="if lightMask.isEnabled() then return 'past' end
    if TestProgress('Cellar', -384, 384) == 1 and not object.getVisible(object.getIDByPath('Hall')) then
      return 'rest' end"
  hold_in_slide Hall Cellar -384 384 0.2 0.42
  click_at $door
  held_shot "the hall's torch mid-slide" hold_in_slide Hall Cellar -384 384 0.66 0.78 0.91 0.99
  local hall_held=$held
  cp "$shot" "$work/hall-torch.ppm"
  held_shot "the cellar's torch mid-slide" hold_when "$rest"
  local cellar_held=$held
  cp "$shot" "$work/cellar-torch.ppm"
  held_shot "the cellar at rest before the dark"
  at_rest $cellar_torch $cellar_rest || abort "the cellar did not come to rest: $report"
  on_torch "the hall's torch mid-slide" "$work/hall-torch.ppm" $hall_torch 90 300 "$hall_held"
  on_torch "the cellar's torch mid-slide" "$work/cellar-torch.ppm" $cellar_torch 357 630 "$cellar_held"
}

# thousandths <number>: a progress as Lua writes it (0.6816..., 1, 1.2e-05) in whole thousandths, rounded down.
thousandths() {
  case $1 in
    *e-*) echo 0 ;;
    *.*) local digits=${1#*.}000 && echo $((10#${1%%.*} * 1000 + 10#${digits:0:3})) ;;
    *) echo $((10#$1 * 1000)) ;;
  esac
}

# shellcheck disable=SC2086
slides() {
  use_sample
  slow_slides $slides_and_dark
  start_game slides
  wait_window "$game" slides
  wait_hall
  step "looking at the hall's torch"
  poll_running "$game" frame burns_at_rest $hall_torch 435 &&
    pass "the hall's flame burns on its torch at rest ($report)" || fail "the hall's torch at rest: $report"

  step "taking the key"
  click_at $key
  poll_running "$game" frame looks $key wall || abort "the key stayed: $(pixel $key)"
  hall_to_cellar
  # Once the cellar is dark, the darkening it scheduled as it was entered cannot fall into the next slide.
  poll_running "$game" frame dark_cellar || abort "the cellar did not darken: $(pixel $cellar_wall)"

  step "out to the garden"
  click_at $arch
  poll_running "$game" frame looks $lawn green || { keep_shot garden; abort "no garden: $(pixel $lawn)"; }
  # The garden's firefly and lantern go on a few frames: the cellar, not current, stands still meanwhile.
  wait_frames 10
  step "the gate"
  # The cellar comes in from above (its y from 1152 to 384). While its lower edge is above row 250 (progress
  # up to 0.3), no flame may show over the garden at the cellar torch's place in the view; then its torch
  # comes in, its bottom rows 90 to 315 from progress 0.66 to 0.95. The game is stopped at one moment after
  # another, each asked for before the game goes on from the one before, until the torch is in; the moments
  # are looked into once all are taken.
  local windows="0.01 0.3 0.68 0.93" seen=0 above= first second
  hold_in_slide Garden Cellar 1152 384 $windows
  click_at $gate
  while [ -z "$above" ]; do
    wait_held "the cellar coming in from above"
    [ "$held" != past ] || abort "the cellar's torch sliding in from above went by unseen, between two frames"
    grab || abort "no screenshot of the cellar coming in"
    read -r first second <<<"$held"
    # Whole thousandths of the progress, compared without starting a program while the game stands.
    first=$(thousandths "$first") second=$(thousandths "$second")
    if [ "$first" -ge 680 ]; then
      above=$held
    else
      hold_in_slide Garden Cellar 1152 384 $windows
    fi
    release
    if [ -n "$above" ]; then
      cp "$shot" "$work/above.ppm"
    elif [ "$second" -le 300 ]; then
      seen=$((seen + 1))
      cp "$shot" "$work/garden-$seen.ppm"
    fi
  done
  [ $seen -gt 0 ] || abort "the cellar's first moments coming in were not seen"
  local floating=0 bright i
  for ((i = 1; i <= seen; i++)); do
    read -r _ bright < <(garden_report "$work/garden-$i.ppm")
    floating=$((floating + bright))
    [ "$bright" = 0 ] || { cp "$work/garden-$i.ppm" "$shot" && keep_shot flames-garden; }
  done
  [ $floating = 0 ] && pass "no flame floats over the garden as the cellar comes in ($seen moments)" ||
    fail "a flame floats over the garden: $floating bright pixels in $seen moments"
  on_torch "the cellar's torch sliding in from above" "$work/above.ppm" $cellar_torch 90 315 "$above"

  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the sample ends with status 0" || fail "close: status $status: $(errors_of slides)"
  ! grep -q -e Panic -e 'ERROR: AddressSanitizer' -e 'runtime error:' "$work/slides.err" &&
    pass "nothing was reported on stderr" || fail "the sample reported: $(errors_of slides)"
}

save_file() { find "$work/data" -name slot1.sav 2>/dev/null | grep -q .; }

# save_and_close <where>: the HUD's Save keeps the first game, which then closes.
# shellcheck disable=SC2086
save_and_close() {
  step "saving $1"
  click_at $save
  poll_running "$game" script save_file && pass "the HUD's Save kept the game $1" ||
    abort "no saved game: $(errors_of first)"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] || fail "first close: status $status: $(errors_of first)"
}

# close_loaded: the second game, started from the save, closes cleanly; neither start reported anything.
close_loaded() {
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the loaded game ends with status 0" || fail "second close: status $status"
  ! grep -q -e Panic -e 'ERROR: AddressSanitizer' -e 'runtime error:' "$work/first.err" "$work/second.err" &&
    pass "nothing was reported on stderr" || fail "reported: $(errors_of first) $(errors_of second)"
}

# shellcheck disable=SC2086
saved_in_the_cellar() {
  use_sample
  slow_slides $slides_and_dark
  start_game first
  wait_window "$game" first
  wait_hall
  step "down to the cellar"
  click_at $key
  poll_running "$game" frame looks $key wall || abort "the key stayed: $(pixel $key)"
  click_at $door
  poll_running "$game" frame dark_cellar || abort "the cellar did not darken: $(pixel $cellar_wall)"
  save_and_close "in the dark cellar"

  step "loading at the next start"
  start_game second
  wait_window "$game" second
  wait_hall
  click_at $load
  poll_running "$game" frame dark_cellar && pass "the HUD's Load brings back the dark cellar" ||
    abort "no dark cellar after the load: $(pixel $cellar_wall); $(errors_of second)"
  step "up the ladder"
  click_at $ladder
  wait_hall
  pass "the ladder leads back to the hall"
  hall_to_cellar

  close_loaded
}

# A game saved by the HUD's Save while the hall slides away to the cellar, loaded by the HUD's Load at the
# next start: the slide goes on from where it was saved, and the hall's flame burns on its torch mid-way.
# shellcheck disable=SC2086
saved_in_the_slide() {
  use_sample
  slow_slides $slides_and_dark
  start_game first
  wait_window "$game" first
  wait_hall
  step "taking the key"
  click_at $key
  poll_running "$game" frame looks $key wall || abort "the key stayed: $(pixel $key)"
  hold_in_slide Hall Cellar -384 384 0.01 0.12
  click_at $door
  wait_held "the slide's start"
  [ "$held" != past ] || abort "the slide's start went by unseen"
  release
  save_and_close "in the slide"

  step "loading at the next start"
  # The sample's on_load_state writes "loaded ..." to this log; a moment is asked for once the load has put
  # the loaded script state (and its frame probe) in place.
  local sample_log="$work/second.log"
  start_game second env VELLOMIRE_SAMPLE_LOG="$sample_log"
  wait_window "$game" second
  wait_hall
  click_at $load
  step "waiting for the load"
  poll_running "$game" script grep -qs '^loaded ' "$sample_log" || abort "no load: $(errors_of second)"
  hold_in_slide Hall Cellar -384 384 0.2 0.42
  held_shot "the hall's torch in the loaded slide"
  cp "$shot" "$work/loaded-hall-torch.ppm"
  on_torch "the hall's torch in the loaded slide" "$work/loaded-hall-torch.ppm" $hall_torch 90 300 "$held"

  close_loaded
}

scenario "the flames on their torches during the slides" slides
scenario "the flames after a game saved in the cellar is loaded" saved_in_the_cellar
scenario "the hall's flame after a game saved in the slide is loaded" saved_in_the_slide
finish
