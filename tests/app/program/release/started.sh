#!/usr/bin/env bash
# The check of a saved game's script state (the game's executable started again, in a process of its own)
# starts and ends however the game was installed, updated or started: its executable deleted, replaced by
# another program or made not executable while it runs (the check then runs a copy of what the executable
# loads, through the dynamic loader where no program may run from memory), the game started with SIGCHLD
# ignored or without standard input and output, its check stopped or starved while it runs. The game's own
# saves, with code and without, load each time; a check stopped for good is ended and its save refused, and
# the game plays on.
source "$(dirname "$0")/../lib.sh"

executable="$work/game/vellomire"
# The game runs the build's executable through a name of its own, as lib.sh made it, whatever an earlier
# scenario did to that name.
link_executable() {
  rm -f "$executable"
  ln "$exe" "$executable" 2>/dev/null || cp "$exe" "$executable"
}

no_refusal() {
  ! grep -q "Error loading state" "$work/$game_name.err" && pass "$1: no load is refused" ||
    fail "$1: $(grep "Error loading state" "$work/$game_name.err" | tail -n 1)"
}

# code_game: a game of its own (prepare_game), with a player and saves of its own.
code_game() {
  rm -rf "$work/data"
  prepare_game
}

# make_saves: the game saves "plain" (values only) and "coded" (a table whose __persist gives a load function),
# then changes what they hold.
make_saves() {
  step "saving"
  run_lua "kept = 'plain' made = nil game.saveState('plain')"
  poll_running "$game" script saved_game plain || abort "no save plain: $(errors_of "$game_name")"
  run_lua "kept = 'coded' made = setmetatable({}, {__persist = function()
    return function() return {made = 'made'} end end}) game.saveState('coded')"
  poll_running "$game" script saved_game coded || abort "no save coded: $(errors_of "$game_name")"
  run_lua "kept, made = 'changed', nil"
}

# loads_back <condition>: the game loads each save, which brings its globals back.
loads_back() {
  local name expected
  for name in plain coded; do
    expected="plain -"
    [ "$name" = coded ] && expected="coded made"
    step "loading $name with $1"
    run_lua "kept, made = 'changed', nil game.loadState('$name')"
    ask "tostring(kept) .. ' ' .. (type(made) == 'table' and tostring(made.made) or '-')"
    [ "$reply" = "$expected" ] && pass "$1: $name loads" || fail "$1: $name gives \"$reply\": $(refusal_of "$name")"
  done
  no_refusal "$1"
}

ends_cleanly() {
  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "$1: the game ends with status 0" || fail "$1: close: status $status"
}

# changed_while_running <condition> <command...>: a game saves, the command changes its executable, and the
# saves load.
changed_while_running() {
  local condition=$1
  shift
  code_game
  start_game code
  wait_window "$game" code
  make_saves
  "$@" || abort "$condition: the executable could not be changed"
  loads_back "$condition"
  ends_cleanly "$condition"
}

# An upgrade puts the new program in place by a rename, which replaces the name and leaves the running one's
# file without a name.
rename_over() {
  cp /bin/true "$executable.new" && mv -f "$executable.new" "$executable"
}

deleted() {
  link_executable
  changed_while_running "the executable deleted" rm "$executable"
}

renamed_over() {
  link_executable
  changed_while_running "another program renamed over the executable" rename_over
}

# A copy of its own: a link would share its mode with the build's file.
copy_executable() {
  rm -f "$executable"
  cp "$exe" "$executable" || abort "no copy of the executable"
}

not_executable() {
  copy_executable
  changed_while_running "the executable made not executable" chmod a-x "$executable"
}

# The sample's HUD: its Save and Load buttons, the crate and its place after one move (window pixels).
save="67 27" load="177 27" crate="542 544" moved="742 544"
sample_log="$work/sample.log"
# shellcheck disable=SC2086
crate_moved() { looks $moved red && is_at $crate floor; }
# shellcheck disable=SC2086
crate_home() { looks $crate red && is_at $moved floor; }
load_ended() { crate_home || [ -n "$(refusal_of slot1)" ]; }
logged() { grep -c "^$1 " "$sample_log" 2>/dev/null; }
logged_more() { [ "$(logged "$1")" -gt "$2" ]; }

# shellcheck disable=SC2086
sample_deleted() {
  link_executable
  use_sample
  rm -f "$sample_log"
  start_game sample env VELLOMIRE_SAMPLE_LOG="$sample_log"
  wait_window "$game" sample
  wait_hall
  rm "$executable" || abort "the executable could not be deleted"

  step "clicking Save"
  click_at $save
  poll_running "$game" script logged_more saved 0 || abort "Save wrote nothing: $(errors_of sample)"
  local saved
  saved=$(grep '^saved ' "$sample_log" | tail -n 1)
  step "moving the crate"
  click_at $crate
  poll_running "$game" frame crate_moved || abort "the crate did not move: $(pixel $crate) / $(pixel $moved)"
  step "clicking Load"
  click_at $load
  poll_running "$game" frame load_ended
  [ -z "$(refusal_of slot1)" ] || abort "the sample's quick Load is refused: $(refusal_of slot1)"
  crate_home && pass "the sample's quick Load brings the crate back" ||
    { keep_shot sample; fail "the crate is not back: $(pixel $crate) / $(pixel $moved)"; }
  poll_running "$game" script logged_more loaded 0 &&
    [ "$(grep '^loaded ' "$sample_log" | tail -n 1)" = "loaded ${saved#saved }" ] &&
    pass "the sample loads what it saved" || fail "the sample loaded: $(grep '^loaded ' "$sample_log" | tail -n 1)"
  no_refusal "the sample with its executable deleted"
  ends_cleanly "the sample"
}

# started_by <condition> <command...>: a game started through the command saves, and the saves load.
started_by() {
  local condition=$1
  shift
  link_executable
  code_game
  start_game code "$@"
  wait_window "$game" code
  make_saves
  loads_back "$condition"
  ends_cleanly "$condition"
}

sigchld_ignored() {
  # shellcheck disable=SC2016
  started_by "SIGCHLD ignored" bash -c 'trap "" CHLD; exec "$0"'
}

# Without descriptors 0 and 1, the first files the game opens take them: its output goes nowhere, and the
# frames it shows are what tells that it runs.
closed_descriptors() {
  local condition="descriptors 0 and 1 closed"
  link_executable
  code_game
  # shellcheck disable=SC2016
  start_game code bash -c 'exec 0<&- 1>&- "$0"'
  step "waiting for the first frames"
  poll_running "$game" window frames_reached 4 && pass "$condition: the game shows frames" ||
    abort "$condition: no frame in $(deadline window) s: $(errors_of code)"
  poll find find_window "$game" || abort "no window of the game"
  make_saves
  loads_back "$condition"
  ends_cleanly "$condition"
}

# make_large_save: the game saves "large", 80,000 small tables (a check of a few tenths of a second of
# processor time on a quiet machine), and drops them.
make_large_save() {
  step "saving a large game"
  run_lua "large = {} for i = 1, 80000 do large[i] = {i = i, text = string.format('%08d', i):rep(25)} end
    game.saveState('large')"
  poll_running "$game" script saved_game large || abort "no large save: $(errors_of code)"
  run_lua "large = nil marker = 'running'"
}

# catch_check: waits for the check process of the load asked for, looking as often as it can; the deadline
# counted in the game's work, as poll_running counts it (looked at every 20 looks).
catch_check() {
  step "waiting for the check process"
  local looks=0 wait_pid wait_bound wait_start wait_end wait_ticks
  wait_begin "$game" script
  until check_runs; do
    ((++looks % 20)) && continue
    is_gone "$game" && abort "the game ended: $(errors_of code)"
    wait_over && abort "no check process in $(deadline script) s ($waited): $(errors_of code)"
  done
}
check_gone() { ! own "$check" "$check_start"; }
# Whether process $1 is stopped (state T); whether the check is stopped, has ended (Z) or is gone.
stopped_or_ended() { [[ "$(proc_field "$check" 3)" == @(T|Z|) ]]; }

stopped_check() {
  link_executable
  code_game
  start_game code
  wait_window "$game" code
  make_large_save
  wait_frames 2
  step "loading the large game"
  run_lua "game.loadState('large')"
  catch_check
  kill -STOP "$check" && poll script stopped_or_ended && is_stopped "$check" ||
    abort "the check ended before it could be stopped: $(refusal_of large)"
  end_with_scenario "$check"
  local stopped_at
  stopped_at=$(now_us)
  step "waiting for frames while the check is stopped"
  if ! poll_running "$game" stall frames_reached $(($(frames) + 3)); then
    kill_own CONT "$check" "$check_start"
    abort "no frame in $(deadline stall) s while the check was stopped: $(errors_of code)"
  fi
  pass "frames come again $((($(now_us) - stopped_at) / 1000000)) s after the check was stopped"
  local refusal='Error loading state from "large.sav": its script state'"'"'s check makes no progress for 10 seconds (it is stopped or blocked); nothing was changed'
  poll_running "$game" script grep -qF "$refusal" "$work/code.err" && pass "the load is refused, naming the stop" ||
    fail "no refusal for the stop: $(refusal_of large)"
  ask "tostring(marker) .. ' ' .. tostring(large)"
  [ "$reply" = "running nil" ] && pass "the game's globals are as they were" || fail "the globals: $reply"
  poll script check_gone && pass "the stopped check is gone" || fail "the stopped check $check is still there"
  ends_cleanly "a stopped check"
}

# busy <count>: that many processes that spin on processor 0 until stop_busy (or the scenario's end).
busy_pids=()
busy() {
  local i pid
  for ((i = 0; i < $1; i++)); do
    taskset -c 0 bash -c 'while :; do :; done' &
    pid=$!
    disown "$pid"
    busy_pids+=("$pid")
    end_with_scenario "$pid"
  done
}
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill_own KILL "$pid" "${started[$pid]}"; done
  busy_pids=()
}

# The processor seconds of the processes the game has waited for (its checks).
checks_work() { awk '{ printf "%.2f", ($16 + $17) / 100 }' "/proc/$game/stat"; }

# A check that gets little of the processor, but works, loads however long it takes on the wall clock: the game
# runs on processor 0 at nice 5, beside three busy processes there while it loads, so that its check gets about
# a tenth of it and takes longer than the 10 s a check that makes no progress is given.
starved_check() {
  link_executable
  code_game
  start_game code taskset -c 0 nice -n 5
  wait_window "$game" code
  make_large_save
  step "loading the large game beside busy processes"
  busy 3
  local before since took
  before=$(checks_work)
  run_lua "game.loadState('large')"
  catch_check
  since=$(now_us)
  poll script check_gone || abort "the starved check did not end in $(deadline script) s"
  took=$((($(now_us) - since) / 100000))
  printf '   the starved check took %d.%d s of the wall clock and %s s of processor time\n' $((took / 10)) \
    $((took % 10)) "$(awk -v a="$(checks_work)" -v b="$before" 'BEGIN { printf "%.2f", a - b }')"
  ask "type(large) == 'table' and #large .. ' ' .. large[80000].text:sub(-8) or tostring(marker)"
  stop_busy
  [ "$reply" = "80000 00080000" ] && pass "a starved check loads the large game" ||
    fail "large gives \"$reply\": $(refusal_of large)"
  no_refusal "a starved check"
  ends_cleanly "a starved check"
}

# The end of the last byte of executable $1 that its program headers load.
loaded_end() {
  local type offset address physical size rest end=0
  while read -r type offset address physical size rest; do
    [[ $offset == 0x* && $size == 0x* ]] && ((offset + size > end)) && end=$((offset + size))
  done < <(readelf -lW "$1")
  echo "$end"
}
# The copy of the executable the check runs, by the kernel (its executable, a file in memory) or by the dynamic
# loader (the descriptor of its own it names in its arguments): its file in $copy_file, its size in $copy_size
# and its device and inode in $copy_id. False when it runs none.
copy_of_check() {
  copy_file=/proc/$check/exe
  if [[ "$(readlink "$copy_file" 2>/dev/null)" != /memfd:* ]]; then
    copy_file=$(tr '\0' '\n' <"/proc/$check/cmdline" 2>/dev/null | grep -m 1 '^/proc/self/fd/[0-9]*$') || return 1
    copy_file=/proc/$check/fd/${copy_file##*/}
  fi
  read -r copy_size copy_id < <(stat -L -c '%s %d:%i' "$copy_file" 2>/dev/null)
  [ -n "${copy_id:-}" ]
}
# Whether the game holds a descriptor of file $1 (device:inode).
holds_file() {
  local file
  for file in /proc/"${game_process:-$game}"/fd/*; do
    [ "$(stat -L -c %d:%i "$file" 2>/dev/null)" = "$1" ] && return 0
  done
  return 1
}

# large_from_copy <condition>: the game loads its large save while its executable does not run: the check,
# caught as it runs, runs a copy of only what the executable loads (not its symbols and debugging sections),
# which the game does not keep.
large_from_copy() {
  local expected copy_file copy_size copy_id
  wait_frames 2
  step "loading the large game from a copy of the executable"
  run_lua "game.loadState('large')"
  catch_check
  copy_of_check || abort "$1: the check runs no copy of the executable: $(readlink /proc/"$check"/exe)"
  expected=$(loaded_end "$exe")
  [ "$copy_size" = "$expected" ] &&
    pass "$1: the check runs a copy of the $copy_size bytes the executable loads, of its $(stat -c %s "$exe")" ||
    fail "$1: the check's copy of the executable has $copy_size bytes, where the executable loads $expected"
  poll script check_gone || abort "$1: the check did not end in $(deadline script) s"
  ask "type(large) == 'table' and #large .. ' ' .. large[80000].text:sub(-8) or tostring(marker)"
  [ "$reply" = "80000 00080000" ] && pass "$1: the large game loads" || fail "$1: large gives \"$reply\": $(refusal_of large)"
  ! holds_file "$copy_id" && pass "$1: the game holds no copy of its executable once the check has ended" ||
    fail "$1: the game keeps the check's copy of its executable"
}

copy_of_executable() {
  local condition="the executable made not executable"
  copy_executable
  code_game
  start_game code
  wait_window "$game" code
  make_large_save
  chmod a-x "$executable" || abort "$condition: the executable could not be changed"
  large_from_copy "$condition"
  ends_cleanly "$condition"
}

# vm.memfd_noexec=2 holds for a namespace of processes and those it makes; the game is the first process of one.
forbids_memory_programs() { unshare -p -f --mount-proc sh -c 'echo 2 > /proc/sys/vm/memfd_noexec' 2>/dev/null; }
no_programs_from_memory() {
  local condition="no program runs from memory"
  if ! forbids_memory_programs; then
    echo "   skipped: no namespace of processes with vm.memfd_noexec=2 can be made here"
    return 0
  fi
  copy_executable
  code_game
  # shellcheck disable=SC2016
  start_game code unshare -p -f --mount-proc --kill-child sh -c 'echo 2 > /proc/sys/vm/memfd_noexec && exec "$0"'
  wait_window "$game" code
  # The file has no line feed at its end: read says so, and has read it.
  read -r game_process <"/proc/$game/task/$game/children"
  [ -n "$game_process" ] || abort "$condition: no game under unshare"
  make_saves
  make_large_save
  chmod a-x "$executable" || abort "$condition: the executable could not be changed"
  loads_back "$condition"
  large_from_copy "$condition"
  ends_cleanly "$condition"
}

scenario "the executable deleted while the game runs" deleted
scenario "another program renamed over the executable" renamed_over
scenario "the executable made not executable" not_executable
scenario "the check runs a copy of what the executable loads" copy_of_executable
scenario "the executable made not executable where no program runs from memory" no_programs_from_memory
scenario "the sample's quick Save and Load with its executable deleted" sample_deleted
scenario "the game started with SIGCHLD ignored" sigchld_ignored
scenario "the game started without descriptors 0 and 1" closed_descriptors
scenario "the check stopped while it loads a large game" stopped_check
scenario "the check starved while it loads a large game" starved_check
finish
