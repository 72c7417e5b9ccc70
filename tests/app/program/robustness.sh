#!/usr/bin/env bash
# The game executable against a hostile start: no display (none set, or one that names no server), SIGHUP
# (also when started ignoring it), a lock file that may not be opened or cannot be made, and damaged data
# (nesting too deep for the XML parser, a listed script that is missing, a config.xml that does not parse).
source "$(dirname "$0")/lib.sh"

# $1 elements nested in each other.
nested() {
  local i
  for ((i = 0; i < $1; i++)); do printf '<a>'; done
}

# wait_failure <name>: waits for a start-up that must fail to end; sets status.
wait_failure() {
  step "waiting for $1 to end"
  wait_exit "$game" startup
  [ "$status" != 124 ] || abort "$1 did not end in $(deadline startup) s: $(errors_of "$1")"
}

# Without a usable display the start-up fails at once with status 1, naming the cause; nothing runs. The
# video driver is left to the video system, as for a person starting the game without a display.
no_display() {
  make_game nodisplay ""
  start_game nodisplay env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER
  wait_failure nodisplay
  [ "$status" = 1 ] && pass "no display set: status 1" || fail "no display set: status $status"
  grep -q "No display: neither DISPLAY nor WAYLAND_DISPLAY is set" "$work/nodisplay.err" &&
    pass "no display set: the cause is named" || fail "no display set: $(errors_of nodisplay)"
  [ ! -e "$log" ] || fail "scripts ran without a display"
}

dead_display() {
  local free=$((${DISPLAY#:} + 100))
  while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done
  make_game deaddisplay ""
  start_game deaddisplay env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "DISPLAY=:$free"
  wait_failure deaddisplay
  [ "$status" = 1 ] && pass "a display without a server: status 1" || fail "dead display: status $status"
  grep -q "No display: cannot open the X display \":$free\"" "$work/deaddisplay.err" &&
    pass "a display without a server: the cause is named" || fail "dead display: $(errors_of deaddisplay)"
  [ ! -e "$log" ] || fail "scripts ran without a display server"
}

# SIGHUP ends the game in order (on_finish, status 0), also when the game was started ignoring it.
hangup() {
  local how=$1
  make_game "hangup_$how" ""
  if [ "$how" = ignoring ]; then
    start_game "hangup_$how" bash -c 'trap "" HUP; exec "$0"'
  else
    start_game "hangup_$how"
  fi
  wait_line "$game" "hangup_$how" "$log" load load "on_load ($how)"
  step "sending SIGHUP ($how)"
  kill_own HUP "$game" "${started[$game]}"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "SIGHUP ($how) ends with status 0" || abort "SIGHUP ($how): status $status"
  has_line "$log" finish && pass "on_finish after SIGHUP ($how)" || fail "no on_finish after SIGHUP ($how)"
}
hangup_plain() { hangup plain; }
hangup_ignoring() { hangup ignoring; }

# A lock file that may not be opened fails the start-up with status 1 and its reason; "another copy" is not
# claimed. The superuser opens any file, so it runs the game as the unprivileged user "nobody" there.
unopenable_lock() {
  make_game lock ""
  mkdir -p "$work/lockrun"
  chmod 755 "$work" "$work/game" "$work/lockrun"
  touch "$work/lockrun/Zavri_Pellorin.lock"
  chmod 600 "$work/lockrun/Zavri_Pellorin.lock"
  if [ "$(id -u)" = 0 ]; then
    start_game lock setpriv --reuid=65534 --regid=65534 --clear-groups env "XDG_RUNTIME_DIR=$work/lockrun"
  else
    chmod 000 "$work/lockrun/Zavri_Pellorin.lock"
    start_game lock env "XDG_RUNTIME_DIR=$work/lockrun"
  fi
  wait_failure lock
  [ "$status" = 1 ] && pass "an unopenable lock file: status 1" || fail "unopenable lock: status $status"
  grep -q "Cannot open the lock file $work/lockrun/Zavri_Pellorin.lock: Permission denied" "$work/lock.err" &&
    ! grep -q "Another copy" "$work/lock.err" && pass "an unopenable lock file: the file and reason are named" ||
    fail "unopenable lock: $(errors_of lock)"
}

# A lock that cannot be made (a folder in its place) is reported, and the game runs unprotected.
lock_folder() {
  make_game lockfolder ""
  mkdir -p "$work/lockdir/Zavri_Pellorin.lock"
  start_game lockfolder env "XDG_RUNTIME_DIR=$work/lockdir"
  wait_line "$game" lockfolder "$log" load load "on_load with a lock folder"
  pass "a lock that cannot be made leaves the game running"
  grep -q "No protection against a second copy: cannot make the lock file $work/lockdir/Zavri_Pellorin.lock: Is a directory" \
    "$work/lockfolder.err" && pass "a lock that cannot be made is reported" ||
    fail "lock folder message: $(errors_of lockfolder)"
  step "sending SIGTERM"
  kill_own TERM "$game" "${started[$game]}"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the unprotected game ends in order" || fail "lock folder game: status $status"
}

# An application file nested far too deep fails the start-up like any unreadable one.
deep_application() {
  make_game deepapp ""
  {
    echo '<APPLICATION>'
    nested 100000
    echo '</APPLICATION>'
  } >"$work/deepapp/Assets/Application/Application.xml"
  start_game deepapp
  wait_failure deepapp
  [ "$status" = 1 ] && pass "a deeply nested application file fails the start-up" ||
    fail "deep application file: status $status"
  grep -q "Error loading application data" "$work/deepapp.err" && pass "deep application file panic" ||
    fail "deep application file message: $(errors_of deepapp)"
}

# A texture index nested too deep is logged; a listed script that is missing is reported; the game goes on.
damaged_data() {
  make_game damaged ""
  {
    echo '<TEXTURES>'
    nested 300
  } >"$work/damaged/Assets/textures.xml"
  sed -i 's|<S name="second.lua"/>|<S name="missing.lua"/><S name="second.lua"/>|' \
    "$work/damaged/Assets/Application/Application.xml"
  start_game damaged
  wait_line "$game" damaged "$log" load load "the damaged game's on_load"
  has_line "$log" second && has_line "$log" first && pass "the other scripts run after a missing one" ||
    fail "the scripts after the missing one did not run: $(tr '\n' ' ' <"$log")"
  grep -q "Error in missing.lua file: no such file" "$work/damaged.err" && pass "a missing script is reported" ||
    fail "missing script message: $(errors_of damaged)"
  grep -q "Cannot read the resource index textures.xml: Elements nested deeper than 256 levels" \
    "$work/damaged.out" && pass "a too deep texture index is logged" ||
    fail "texture index log: $(tail -n 20 "$work/damaged.out")"
  step "sending SIGTERM"
  kill_own TERM "$game" "${started[$game]}"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the damaged game still ends in order" || fail "damaged game: status $status"
}

# A config.xml that does not parse is named with the parser's error before the start-up goes on without it.
bad_config() {
  make_game badconfig ""
  echo '<ROOT><CONFIG title="x">' >"$work/game/config.xml"
  start_game badconfig
  wait_failure badconfig
  grep -q "Error in $work/game/config.xml: Error reading" "$work/badconfig.err" &&
    pass "an unparsable config.xml is named" || fail "config.xml message: $(errors_of badconfig)"
  [ "$status" = 1 ] && pass "without its config.xml the game finds no assets: status 1" ||
    fail "bad config.xml: status $status"
}

scenario "no display set" no_display
scenario "a display without a server" dead_display
scenario "SIGHUP" hangup_plain
scenario "SIGHUP while started ignoring it" hangup_ignoring
scenario "a lock file that may not be opened" unopenable_lock
scenario "a lock that cannot be made" lock_folder
scenario "an application file nested too deep" deep_application
scenario "damaged data" damaged_data
scenario "an unparsable config.xml" bad_config
finish
