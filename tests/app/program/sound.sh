#!/usr/bin/env bash
# Sound in the whole program: the bundled sample with OpenAL Soft's null driver (the sound thread starts and
# stops with the game), with a driver that does not exist (the silent device, no panic), and with the wave
# writer (the file it leaves holds the sample's music, about as long as the run).
source "$(dirname "$0")/lib.sh"

# run_sample <name> <frames>: runs the sample under the sound setup in the environment until its hall shows
# and <frames> more frames have run, then closes its window; sets status and the times (microseconds) begun,
# announced (when the sound thread was seen to say so), shown (the hall seen), closing (the close request
# sent) and ended (the end seen).
run_sample() {
  use_sample
  begun=$(now_us)
  start_game "$1"
  wait_line "$game" "$1" "$work/$1.out" "Sound thread started" load "\"Sound thread started\" ($1)"
  announced=$(now_us)
  wait_window "$game" "$1"
  # The game takes a close request only once it runs, not while it starts up.
  wait_hall
  shown=$(now_us)
  step "letting the sample run ($1)"
  wait_frames "$2"
  step "closing the window ($1)"
  close_window "$window"
  closing=$(now_us)
  wait_exit "$game"
  ended=$(now_us)
}
# The null driver: the sound thread starts with the game and stops when the window closes, in time.
null_driver() {
  export ALSOFT_DRIVERS=null
  run_sample null 30
  [ "$status" = 0 ] && pass "null driver: closing ends with status 0" || fail "null driver: status $status"
  local took most
  took=$(seconds_between "$closing" "$ended")
  # A busy machine stretches the end as much as the start-up, seen in this run; a game that waits on its sound
  # thread ends later still.
  most=$(awk -v d="$(deadline prompt)" -v s="$(seconds_between "$begun" "$shown")" 'BEGIN { printf "%.1f", d + s }')
  awk -v t="$took" -v most="$most" 'BEGIN { exit !(t < most) }' &&
    pass "null driver: the game ends within $most s ($took s; $(deadline prompt) s and the start-up's time)" ||
    fail "null driver: the end took $took s, more than $most s ($(deadline prompt) s and the start-up's time)"
  has_line "$work/null.out" "Sound thread stopped" && pass "null driver: \"Sound thread stopped\" at the end" ||
    fail "null driver: no \"Sound thread stopped\": $(tail -n 20 "$work/null.out")"
  ! grep -q "sound is off" "$work/null.out" && pass "null driver: sound is on" || fail "null driver: silent device"
  ! grep -q "Panic" "$work/null.err" && pass "null driver: nothing reported" || fail "null driver: $(errors_of null)"
}

# No such driver: the silent device, no panic, an orderly end.
no_device() {
  export ALSOFT_DRIVERS=bogus
  run_sample bogus 30
  [ "$status" = 0 ] && pass "no device: closing ends with status 0" || fail "no device: status $status"
  has_line "$work/bogus.out" "No sound device could be opened: sound is off" && pass "no device: the silent device" ||
    fail "no device: $(tail -n 20 "$work/bogus.out")"
  ! grep -q "Panic" "$work/bogus.err" && pass "no device: nothing reported" || fail "no device: $(errors_of bogus)"
}

# The length in seconds and the loudest sample of the mono 16-bit 22050 Hz WAVE file $1; fails when the file
# is not one. The writer's format is WAVE_FORMAT_EXTENSIBLE.
wave_facts() {
  python3 - "$1" <<'PY'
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
}

# The wave writer: what the sample played (its music) is left in a file as long as the device was open.
wave_writer() {
  export ALSOFT_DRIVERS=wave ALSOFT_CONF="$work/alsoft.conf"
  printf '[general]\nchannels=mono\nsample-type=int16\nfrequency=22050\n[wave]\nfile=%s\n' "$work/out.wav" >"$ALSOFT_CONF"
  rm -f "$work/out.wav"
  run_sample wave 60
  [ "$status" = 0 ] && pass "wave writer: closing ends with status 0" || fail "wave writer: status $status"
  local facts seconds peak
  facts=$(wave_facts "$work/out.wav") || abort "wave writer: the file is not a valid WAVE"
  read -r seconds peak <<<"$facts"
  pass "wave writer: a valid WAVE file"
  # The sample's music plays from the start at music volume 0.5: its peak of 12000, halved (Ogg Vorbis rounds
  # the peak a little).
  [ "$peak" -ge 5000 ] && [ "$peak" -le 7000 ] && pass "wave writer: the music at half volume (peak $peak)" ||
    fail "wave writer: peak $peak where the music plays at half of 12000"
  # The device opened after the game began and before the sound thread said so; it closed after the close
  # request and before the game was seen to end. The writer may leave out what it had not written when the
  # device closed (on a busy machine it writes in bursts).
  awk -v s="$seconds" -v b="$begun" -v a="$announced" -v c="$closing" -v e="$ended" \
    'BEGIN { exit !(s >= (c - a) / 1000000 - 1.5 && s <= (e - b) / 1000000 + 0.5) }' &&
    pass "wave writer: as long as the run ($seconds s)" ||
    fail "wave writer: $seconds s for a device open at least $(seconds_between "$announced" "$closing") s and at most $(seconds_between "$begun" "$ended") s"
  ! grep -q "Panic" "$work/wave.err" && pass "wave writer: nothing reported" || fail "wave writer: $(errors_of wave)"
}

scenario "the null driver" null_driver
scenario "no sound device" no_device
scenario "the wave writer" wave_writer
finish
