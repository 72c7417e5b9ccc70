#!/usr/bin/env bash
# Whole-program checks of sound: the sample game on a private X server with OpenAL Soft's null driver (the
# sound thread starts and stops with the game), with a driver that does not exist (the silent device, no
# panic), and with the wave writer (the file it leaves is silence about as long as the run). Usage:
#   program_sound.sh <vellomire executable> <close_window.py> <samples folder>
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
has_text() { grep -q -- "$2" "$1" 2>/dev/null; }
is_gone() { ! kill -0 "$1" 2>/dev/null; }
now() { date +%s.%N; }

# Waits up to $2 seconds for process $1 to end; sets status (124 when it did not end).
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
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" VELLOMIRE_PANIC=stderr ALSOFT_LOGLEVEL=0
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
ln "$exe" "$work/game/vellomire" 2>/dev/null || cp "$exe" "$work/game/vellomire"
sed "s|<CONFIG |<CONFIG assets_path=\"$samples/\" |" "$samples/config.xml" >"$work/game/config.xml"

start_game() {
  "$work/game/vellomire" >"$work/$1.out" 2>"$work/$1.err" &
  game=$!
  pids+=("$game")
}

window_of() { windows=$(xdotool search --pid "$1" 2>/dev/null) && [ -n "$windows" ]; }
# Whether the sample's hall shows: its lamp, yellow, at (212, 264) of window $1. The game takes a close
# request only once it runs (not while it starts up).
hall_shows() {
  import -window "$1" "$work/shot.png" 2>/dev/null || return 1
  local rgb
  rgb=$(convert "$work/shot.png" -format "%[fx:int(255*p{212,264}.r+0.5)] %[fx:int(255*p{212,264}.g+0.5)] %[fx:int(255*p{212,264}.b+0.5)]" info:) || return 1
  set -- $rgb
  [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ]
}
close_window() {
  local windows=
  poll 10 window_of "$1" || { fail "no window of process $1"; return 1; }
  # shellcheck disable=SC2086
  python3 "$closer" $windows
}

# Runs the sample under the sound setup $1 (a name for its files) until its hall shows and $2 more
# seconds have passed, closes its window, and sets status and the times begun, started (when the sound
# thread said so), closing (the close request sent) and ended.
run_sample() {
  start_game "$1"
  begun=$(now)
  if ! poll 30 has_text "$work/$1.out" "Sound thread started"; then
    fail "$1: no \"Sound thread started\": $(cat "$work/$1.out" "$work/$1.err")"
    status=none; return 1
  fi
  started=$(now)
  local window
  if ! poll 15 window_of "$game" || ! window=$(xdotool search --pid "$game" | head -n 1) ||
    ! poll 15 hall_shows "$window"; then
    fail "$1: the hall did not show"; kill -KILL "$game" 2>/dev/null; wait "$game" 2>/dev/null
    status=none; return 1
  fi
  sleep "$2"
  close_window "$game"
  closing=$(now)
  wait_exit "$game" 10
  ended=$(now)
}

# 1. The null driver: the sound thread starts with the game and stops when the window closes, in time.
export ALSOFT_DRIVERS=null
if run_sample null 1; then
  [ "$status" = 0 ] && pass "null driver: closing ends with status 0" || fail "null driver: status $status"
  awk -v a="$closing" -v b="$ended" 'BEGIN { exit !(b - a < 5) }' && pass "null driver: the game ends within 5 s" ||
    fail "null driver: the end took $(awk -v a="$closing" -v b="$ended" 'BEGIN { print b - a }') s"
  grep -q "Sound thread stopped" "$work/null.out" && pass "null driver: \"Sound thread stopped\" at the end" ||
    fail "null driver: no \"Sound thread stopped\": $(cat "$work/null.out")"
  ! grep -q "sound is off" "$work/null.out" && pass "null driver: sound is on" || fail "null driver: silent device"
  ! grep -q "Panic" "$work/null.err" && pass "null driver: nothing reported" || fail "null driver: $(cat "$work/null.err")"
fi

# 2. No such driver: the silent device, no panic, an orderly end.
export ALSOFT_DRIVERS=bogus
if run_sample bogus 1; then
  [ "$status" = 0 ] && pass "no device: closing ends with status 0" || fail "no device: status $status"
  grep -q "No sound device could be opened: sound is off" "$work/bogus.out" && pass "no device: the silent device" ||
    fail "no device: $(cat "$work/bogus.out")"
  ! grep -q "Panic" "$work/bogus.err" && pass "no device: nothing reported" || fail "no device: $(cat "$work/bogus.err")"
fi

# 3. The wave writer: what the sample played (nothing yet) is left in a file of silence as long as the
# device was open.
export ALSOFT_DRIVERS=wave ALSOFT_CONF="$work/alsoft.conf"
printf '[general]\nchannels=mono\nsample-type=int16\nfrequency=22050\n[wave]\nfile=%s\n' "$work/out.wav" >"$ALSOFT_CONF"
if run_sample wave 2; then
  [ "$status" = 0 ] && pass "wave writer: closing ends with status 0" || fail "wave writer: status $status"
  # The file's length and loudest sample; the writer's format is WAVE_FORMAT_EXTENSIBLE.
  read -r seconds peak < <(python3 - "$work/out.wav" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAVE file"
at, rate, bits, channels, samples = 12, 0, 0, 0, None
while at + 8 <= len(data):
    chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + size]
    if chunk == b"fmt ":
        channels, rate = struct.unpack("<HI", body[2:8])
        bits = struct.unpack("<H", body[14:16])[0]
    elif chunk == b"data":
        assert len(body) == size, "the data chunk is cut short"
        samples = struct.unpack("<%dh" % (size // 2), body[:size // 2 * 2])
        break
    at += 8 + size + (size & 1)
assert (channels, rate, bits) == (1, 22050, 16) and samples is not None, "unexpected format"
print(len(samples) / rate, max((abs(s) for s in samples), default=0))
PY
  ) || { fail "wave writer: the file is not a valid WAVE"; seconds=; }
  if [ -n "$seconds" ]; then
    pass "wave writer: a valid WAVE file"
    [ "$peak" -le 2 ] && pass "wave writer: silence" || fail "wave writer: peak $peak in silence"
    # Opened before the sound thread said so, closed before the game ended (the services after the sound
    # manager take their time to end).
    awk -v s="$seconds" -v a="$started" -v b="$begun" -v e="$ended" 'BEGIN { exit !(s >= e - a - 1.5 && s <= e - b + 0.5) }' &&
      pass "wave writer: as long as the run ($seconds s)" ||
      fail "wave writer: $seconds s for a run of $(awk -v a="$started" -v e="$ended" 'BEGIN { print e - a }') s"
  fi
  ! grep -q "Panic" "$work/wave.err" && pass "wave writer: nothing reported" || fail "wave writer: $(cat "$work/wave.err")"
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
