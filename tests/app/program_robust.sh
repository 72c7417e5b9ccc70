#!/usr/bin/env bash
# Whole-program checks of the game executable against a hostile start: no display (none set, or one that
# names no server), SIGHUP (also when started ignoring it), a lock file that may not be opened or cannot be
# made, and damaged data (nesting too deep for the XML parser, a listed script that is missing, a config.xml
# that does not parse). Usage:
#   program_robust.sh <vellomire executable>
# Every wait is a bounded poll.
set -u

exe=$1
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
has_line() { grep -qx -- "$2" "$1" 2>/dev/null; }
is_gone() { ! kill -0 "$1" 2>/dev/null; }

# Waits up to $2 seconds for process $1 to end; sets status (124 when it did not end).
wait_exit() {
  if poll "$2" is_gone "$1"; then wait "$1"; status=$?; else status=124; fi
}

# A private X server. Other test runs on the machine take the low display numbers; a server sharing one
# with them could vanish under the game, which then has no display: a random high number is taken instead.
number=
for attempt in 1 2 3 4 5 6 7 8; do
  candidate=$((300 + RANDOM % 600))
  [ -e "/tmp/.X$candidate-lock" ] || [ -e "/tmp/.X11-unix/X$candidate" ] && continue
  Xvfb ":$candidate" -screen 0 1280x1024x24 -nolisten tcp 2>"$work/xvfb.log" &
  xvfb=$!
  if poll 10 test -S "/tmp/.X11-unix/X$candidate" && kill -0 "$xvfb" 2>/dev/null; then
    number=$candidate
    break
  fi
  kill "$xvfb" 2>/dev/null
  xvfb=
done
[ -n "$number" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

mkdir -p "$work/data" "$work/run" "$work/game"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" VELLOMIRE_PANIC=stderr
# The window system's libraries keep a few allocations to the end; leaks are checked by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# config.xml is read beside the executable itself, so the executable gets a folder of its own.
ln "$exe" "$work/game/vellomire" 2>/dev/null || cp "$exe" "$work/game/vellomire"

log="$work/log"
write() { echo "local f = io.open('$log', 'a') f:write('$1', '\\n') f:close()"; }

# A game whose assets are in $work/<name>/Assets, with one listed script; on_load and on_finish write the log.
make_game() {
  local assets="$work/$1/Assets"
  mkdir -p "$assets/Application/Scripts" "$assets/Animations"
  echo "<ROOT><ANIMATIONS/></ROOT>" >"$assets/Animations/Animations.xml"
  cat >"$work/game/config.xml" <<XML
<ROOT><CONFIG title="Robust" assets_path="$work/$1/"/><SETTINGS fullscreen="0"/></ROOT>
XML
  cat >"$assets/Application/Application.xml" <<XML
<APPLICATION on_load="$(write load)" on_finish="$(write finish)">
  <SCRIPTS><S name="game.lua"/></SCRIPTS>
</APPLICATION>
XML
  write game >"$assets/Application/Scripts/game.lua"
  rm -f "$log"
}

# Starts the game (with the command prefix in $runner, if any) writing $work/<name>.out and .err.
runner=()
start_game() {
  "${runner[@]}" "$work/game/vellomire" >"$work/$1.out" 2>"$work/$1.err" &
  game=$!
  pids+=("$game")
}

# $1 elements nested in each other.
nested() { for ((i = 0; i < $1; i++)); do printf '<a>'; done; }

# 1. Without a usable display the start-up fails at once with status 1, naming the cause; nothing runs.
make_game nodisplay
runner=(env -u DISPLAY -u WAYLAND_DISPLAY)
start_game nodisplay
wait_exit "$game" 30
[ "$status" = 1 ] && pass "no display set: status 1" || fail "no display set: status $status"
grep -q "No display: neither DISPLAY nor WAYLAND_DISPLAY is set" "$work/nodisplay.err" &&
  pass "no display set: the cause is named" || fail "no display set: $(cat "$work/nodisplay.err")"
[ ! -e "$log" ] || fail "scripts ran without a display"

free=$((number + 100))
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done
runner=(env "DISPLAY=:$free")
start_game deaddisplay
wait_exit "$game" 30
[ "$status" = 1 ] && pass "a display without a server: status 1" || fail "dead display: status $status"
grep -q "No display: cannot open the X display \":$free\"" "$work/deaddisplay.err" &&
  pass "a display without a server: the cause is named" || fail "dead display: $(cat "$work/deaddisplay.err")"
runner=()

# 2. SIGHUP ends the game in order (on_finish, status 0), also when the game was started ignoring it.
for how in plain ignoring; do
  make_game "hangup_$how"
  [ "$how" = ignoring ] && runner=(bash -c 'trap "" HUP; exec "$0"')
  start_game "hangup_$how"
  runner=()
  if poll 30 has_line "$log" load; then
    kill -HUP "$game"
    wait_exit "$game" 15
    [ "$status" = 0 ] && pass "SIGHUP ($how) ends with status 0" || fail "SIGHUP ($how): status $status"
    has_line "$log" finish && pass "on_finish after SIGHUP ($how)" || fail "no on_finish after SIGHUP ($how)"
  else
    fail "the game did not load ($how)"; cat "$work/hangup_$how.err"
  fi
done

# 3. A lock file that may not be opened fails the start-up with status 1 and its reason; "another copy" is
# not claimed. The superuser opens any file, so it runs the game as the unprivileged user "nobody" there.
make_game lock
mkdir -p "$work/lockrun"
chmod 755 "$work" "$work/game" "$work/lockrun"
touch "$work/lockrun/Zavri_Pellorin.lock"
chmod 600 "$work/lockrun/Zavri_Pellorin.lock"
if [ "$(id -u)" = 0 ]; then
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups env "XDG_RUNTIME_DIR=$work/lockrun")
else
  chmod 000 "$work/lockrun/Zavri_Pellorin.lock"
  runner=(env "XDG_RUNTIME_DIR=$work/lockrun")
fi
start_game lock
runner=()
wait_exit "$game" 30
[ "$status" = 1 ] && pass "an unopenable lock file: status 1" || fail "unopenable lock: status $status"
grep -q "Cannot open the lock file $work/lockrun/Zavri_Pellorin.lock: Permission denied" "$work/lock.err" &&
  ! grep -q "Another copy" "$work/lock.err" && pass "an unopenable lock file: the file and reason are named" ||
  fail "unopenable lock: $(cat "$work/lock.err")"

# A lock that cannot be made (a folder in its place) is reported, and the game runs unprotected.
make_game lockfolder
mkdir -p "$work/lockdir/Zavri_Pellorin.lock"
runner=(env "XDG_RUNTIME_DIR=$work/lockdir")
start_game lockfolder
runner=()
if poll 30 has_line "$log" load; then
  pass "a lock that cannot be made leaves the game running"
  grep -q "No protection against a second copy: cannot make the lock file $work/lockdir/Zavri_Pellorin.lock: Is a directory" \
    "$work/lockfolder.err" && pass "a lock that cannot be made is reported" ||
    fail "lock folder message: $(cat "$work/lockfolder.err")"
  kill -TERM "$game"
  wait_exit "$game" 15
else
  fail "the game did not load with a lock folder"; cat "$work/lockfolder.err"
fi

# 4. Damaged data. An application file nested far too deep fails the start-up like any unreadable one.
make_game deepapp
{ echo '<APPLICATION>'; nested 100000; echo '</APPLICATION>'; } >"$work/deepapp/Assets/Application/Application.xml"
start_game deepapp
wait_exit "$game" 30
[ "$status" = 1 ] && pass "a deeply nested application file fails the start-up" ||
  fail "deep application file: status $status"
grep -q "Error loading application data" "$work/deepapp.err" && pass "deep application file panic" ||
  fail "deep application file message: $(cat "$work/deepapp.err")"

# A texture index nested too deep is logged; a listed script that is missing is reported; the game goes on.
make_game damaged
{ echo '<TEXTURES>'; nested 300; } >"$work/damaged/Assets/textures.xml"
sed -i 's|<S name="game.lua"/>|<S name="missing.lua"/><S name="game.lua"/>|' \
  "$work/damaged/Assets/Application/Application.xml"
start_game damaged
if poll 30 has_line "$log" load; then
  has_line "$log" game && pass "the other scripts run after a missing one" || fail "game.lua did not run"
  grep -q "Error in missing.lua file: no such file" "$work/damaged.err" && pass "a missing script is reported" ||
    fail "missing script message: $(cat "$work/damaged.err")"
  grep -q "Cannot read the resource index textures.xml: Elements nested deeper than 256 levels" \
    "$work/damaged.out" && pass "a too deep texture index is logged" ||
    fail "texture index log: $(cat "$work/damaged.out")"
  kill -TERM "$game"
  wait_exit "$game" 15
  [ "$status" = 0 ] && pass "the damaged game still ends in order" || fail "damaged game: status $status"
else
  fail "the damaged game did not load"; cat "$work/damaged.err"
fi

# A config.xml that does not parse is named with the parser's error before the start-up goes on without it.
make_game badconfig
echo '<ROOT><CONFIG title="x">' >"$work/game/config.xml"
start_game badconfig
wait_exit "$game" 30
grep -q "Error in $work/game/config.xml: Error reading" "$work/badconfig.err" &&
  pass "an unparsable config.xml is named" || fail "config.xml message: $(cat "$work/badconfig.err")"
[ "$status" = 1 ] && pass "without its config.xml the game finds no assets: status 1" ||
  fail "bad config.xml: status $status"

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
