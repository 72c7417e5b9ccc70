#!/usr/bin/env bash
# The bundled sample game's sounds, as OpenAL Soft's wave writer records them (mono, 16-bit, 22050 Hz): the
# music alone, before any click, comes out at half its amplitude (music_volume="0.5" in config.xml); a real
# click on the lamp plays the click's tone, which the music lacks: absent before the click, present once
# after it, for its length; a click on the bar starts the clock's ticks; closing ends with status 0 and
# nothing reported. The tones are those tools/soundwriter/MakeSounds.cpp writes: the music's notes between
# 196 and 392 Hz at amplitude 12000, the click 0.25 s of 2000 Hz at 12000, a tick 40 ms of 3000 Hz twice a
# second.
source "$(dirname "$0")/lib.sh"

lamp="212 264" bar="812 264"
# Bytes of audio in a second of the recording.
second=44100

# The length of the recording so far in bytes; the writer finishes its header only when the game ends, but
# writes the sound as it mixes it, in real time.
recorded() { stat -c %s "$work/out.wav" 2>/dev/null || echo 0; }
recorded_beyond() { [ "$(recorded)" -gt "$1" ]; }
# wait_recorded <seconds> <what>: waits until that much more sound has been recorded.
wait_recorded() {
  local target=$(($(recorded) + $1 * second))
  step "waiting for $2"
  poll_running "$game" frames recorded_beyond "$target" ||
    abort "$2: the recording stands at $(recorded) bytes of $target: $(errors_of sample)"
}

# Reads the recording and the marks (byte lengths of the recording at moments of the run) and prints one
# line per finding: "music <amplitude>", "click <count of runs> <start> <seconds>", "ticks <count> <start>
# <period>". Tones are measured in windows of 20 ms (Hann-weighted) as the amplitude of one frequency.
analyse() {
  python3 - "$work/out.wav" "$@" <<'PY'
import math, struct, sys

data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAVE file"
at, fmt, start = 12, None, None
while at + 8 <= len(data):
    chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if chunk == b"fmt ":
        fmt = struct.unpack("<HHI", data[at + 8:at + 16])
    elif chunk == b"data":
        start = at + 8
        break
    at += 8 + size + (size & 1)
channels, rate = fmt[1], fmt[2]
assert channels == 1 and rate == 22050 and start is not None, "unexpected format %s" % (fmt,)
body = data[start:]
samples = struct.unpack("<%dh" % (len(body) // 2), body[:len(body) // 2 * 2])
marks = [max(0, (int(m) - start) // 2) for m in sys.argv[2:]]

N = 441
hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / (N - 1)) for i in range(N)]
weight = sum(hann)

tables = {}

def tone(at, frequency):
    if frequency not in tables:
        step = 2 * math.pi * frequency / rate
        tables[frequency] = ([hann[i] * math.cos(step * i) for i in range(N)],
                             [hann[i] * math.sin(step * i) for i in range(N)])
    cosines, sines = tables[frequency]
    window = samples[at:at + N]
    re = sum(v * c for v, c in zip(window, cosines))
    im = sum(v * s for v, s in zip(window, sines))
    return 2 * math.hypot(re, im) / weight

def windows(begin, end):
    return range(begin, max(begin, end - N), N)

def runs(begin, end, frequency, threshold):
    found, inside = [], False
    for at in windows(begin, end):
        loud = tone(at, frequency) > threshold
        if loud and not inside:
            found.append([at, 0])
        if loud:
            found[-1][1] += 1
        inside = loud
    return found

music_begin, lamp_mark, bar_mark = marks
# The music alone: the median amplitude of 50 ms windows (a sine's amplitude is its RMS times the root of 2).
amplitudes = []
for at in range(music_begin, lamp_mark - 1102, 1102):
    window = samples[at:at + 1102]
    amplitudes.append(math.sqrt(2 * sum(v * v for v in window) / len(window)))
amplitudes.sort()
print("music %.0f" % amplitudes[len(amplitudes) // 2])
print("clickbefore %d" % len(runs(0, lamp_mark, 2000, 1000)))
click = runs(lamp_mark, len(samples), 2000, 6000)
print("click %d %.3f %.3f" % (len(click), (click[0][0] - lamp_mark) / rate if click else -1,
                              click[0][1] * N / rate if click else 0))
print("ticksbefore %d" % len(runs(0, bar_mark, 3000, 3000)))
ticks = runs(bar_mark, len(samples), 3000, 3000)
period = (ticks[-1][0] - ticks[0][0]) / (len(ticks) - 1) / rate if len(ticks) > 1 else 0
print("ticks %d %.3f" % (len(ticks), period))
PY
}

# shellcheck disable=SC2086
sounds() {
  use_sample
  export ALSOFT_DRIVERS=wave ALSOFT_CONF="$work/alsoft.conf"
  printf '[general]\nchannels=mono\nsample-type=int16\nfrequency=22050\n[wave]\nfile=%s\n' "$work/out.wav" >"$ALSOFT_CONF"
  start_game sample
  wait_window "$game" sample
  wait_hall $lamp yellow
  local music_begin lamp_mark bar_mark
  music_begin=$(recorded)
  wait_recorded 2 "two seconds of music"
  lamp_mark=$(recorded)
  click_at $lamp
  wait_recorded 1 "a second after the lamp's click"
  bar_mark=$(recorded)
  click_at $bar
  wait_recorded 2 "two seconds of the clock"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "closing the sample ends with status 0" || fail "sample close: status $status"
  ! grep -q "Panic" "$work/sample.err" && pass "the sample reported nothing" ||
    fail "the sample reported: $(errors_of sample)"

  step "listening to the recording"
  local findings
  findings=$(analyse "$music_begin" "$lamp_mark" "$bar_mark") || abort "the recording cannot be read: $findings"
  echo "$findings" | sed 's/^/   /'
  local music clickbefore click ticksbefore ticks
  read -r _ music < <(grep '^music ' <<<"$findings")
  read -r _ clickbefore < <(grep '^clickbefore ' <<<"$findings")
  read -r _ click < <(grep '^click ' <<<"$findings")
  read -r _ ticksbefore < <(grep '^ticksbefore ' <<<"$findings")
  read -r _ ticks < <(grep '^ticks ' <<<"$findings")
  # Half of the generated 12000, within 5 %.
  [ "$music" -ge 5700 ] && [ "$music" -le 6300 ] && pass "the music plays alone at half its amplitude ($music)" ||
    fail "the music's amplitude is $music, not 6000 within 5 %"
  [ "$clickbefore" = 0 ] && pass "no click's tone before the click" || fail "the click's tone came before the click"
  # shellcheck disable=SC2086
  set -- $click
  [ "$1" = 1 ] && awk -v s="$3" 'BEGIN { exit !(s >= 0.2 && s <= 0.3) }' &&
    pass "the lamp's click plays the click once, for its length ($3 s)" ||
    fail "the click's tone after the lamp's click: $click (runs, start, seconds)"
  [ "$ticksbefore" = 0 ] && pass "no tick before the bar's click" || fail "the clock ticked before the bar's click"
  # shellcheck disable=SC2086
  set -- $ticks
  [ "$1" -ge 3 ] && awk -v p="$2" 'BEGIN { exit !(p >= 0.45 && p <= 0.55) }' &&
    pass "the bar's click starts the clock ticking twice a second ($1 ticks)" ||
    fail "the clock after the bar's click: $ticks (ticks, period)"
}

scenario "the sample's sounds on the wave writer" sounds
finish
