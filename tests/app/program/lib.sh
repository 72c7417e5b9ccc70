# The library every whole-program scenario file sources: a private X server, a temporary work folder, the
# game executable in a folder of its own, bounded waits, screenshots, pixels and mouse input, and the
# pass/fail count. A scenario file is run as
#   bash <file>.sh <vellomire executable> <samples folder>
# (README.md beside this file tells how to write one). Nothing here sleeps for a fixed time where a condition
# can be observed; every wait has a deadline from `deadline`, scaled by VELLOMIRE_TEST_TIME_SCALE.
set -u

exe=${1:?usage: <scenario>.sh <vellomire executable> <samples folder>}
samples=${2:?usage: <scenario>.sh <vellomire executable> <samples folder>}
program_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
closer="$program_dir/close_window.py"
main_pid=$$
work=$(mktemp -d)
results="$work/results"
: >"$results"
scenario_name=
current_step="setting up"

# ---- deadlines ------------------------------------------------------------------------------------------

# Seconds allowed for one kind of wait; every deadline of every scenario comes from here. They are far
# above what a quiet machine needs (a start-up of the sanitizer build takes a few seconds there).
# VELLOMIRE_TEST_TIME_SCALE (default 1, may be a fraction) stretches them all.
#
# What a wait on a game waits for is the game's work (its start-up, frames, a load and its check), and a
# shared machine may run many times more work than it has cores: there a start-up has been seen to take
# half a minute, and a check bounded at 5 s of processor time a minute. So such a wait (poll_running, and
# every wait built on it) measures its deadline in work: it gives up once the game and the processes under
# it have used, since the wait began, the deadline's seconds of processor time for each processor the game
# keeps busy (its own thread and the software GL driver's drawing threads): what the game does in that time
# with its processors to itself. A busy machine stretches the wall clock, not the work. The wall clock ends
# such a wait too, but only at $wall_factor times the deadline: a game that waits on something that never
# comes does no work. The other waits (poll: the X server starting, a window found, a helper of the test's
# own starting, a check gone) count the work of all the file's processes (the X server, the games and what
# they start, the helpers) the same way.
deadline() {
  local base
  case $1 in
    xserver) base=60 ;;  # Xvfb tells its display number
    load) base=120 ;;    # a game's start-up scripts and on_load have run
    window) base=120 ;;  # a game's window is up
    find) base=30 ;;     # the window is found on the X server once the game has said it is up
    frame) base=120 ;;   # a first frame shows, or a change shows in the frames
    frames) base=60 ;;   # a few more frames have run
    script) base=60 ;;   # a handler runs after an event
    startup) base=120 ;; # a game whose start-up fails has ended
    exit) base=60 ;;     # a game ends after a close or SIGTERM
    prompt) base=15 ;;   # a game that must not wait on anything (its sound thread) has ended after a close
                         # (2.5 s has been seen with three times more work than cores); sound.sh adds the
                         # start-up's time of the same run, which a busy machine stretches as much
    schedule) base=30 ;; # a command a script scheduled a few seconds of game time ahead has run;
                         # scheduled_lamp.sh adds a few times what a click took to show in the same run
    fuzz) base=300 ;;    # the API fuzz's few thousand calls have run (api_fuzz.sh)
    shot) base=30 ;;     # a screenshot is taken (import waits for a click when its window goes meanwhile)
    refusal) base=40 ;;  # a load that a save would hold up for minutes is refused (within its 5 s bound)
    stall) base=25 ;;    # a check that makes no progress is ended (after 10 s of the wall clock) and frames come again
    bulk) base=150 ;;    # a save or a load of 150 MB, or of a load function's string of 50 MB, has ended
    *)
      echo "unknown deadline '$1'" >&2
      base=120
      ;;
  esac
  awk -v base="$base" -v scale="${VELLOMIRE_TEST_TIME_SCALE:-1}" 'BEGIN { printf "%d", base * scale + 0.999 }'
}
# A wait on a game ends on the wall clock at this many times its deadline.
wall_factor=5
# wall_limit <deadline name>: that many seconds of the wall clock, for a helper that watches or works beside
# a game for as long as a wait on the game may last (it is stopped once done with).
wall_limit() { echo $(($(deadline "$1") * wall_factor)); }
clock_ticks=$(getconf CLK_TCK)

# Microseconds of the wall clock.
now_us() { echo "${EPOCHREALTIME/./}"; }
# Seconds from the microsecond time $1 to $2, to a hundredth.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1000000 }'; }

# poll <deadline name> <command...>: true as soon as the command succeeds, false once the deadline has run out
# in the work of the file's processes (all under this shell: the X server, the games, the helpers), measured
# as poll_running measures a game's, or the wall clock has run $wall_factor times as long ($waited says how far
# it went). The interval is only how often to look.
poll() {
  local wait_pid wait_bound wait_start wait_end wait_ticks
  wait_begin "$main_pid" "$1"
  shift
  while :; do
    "$@" && return 0
    wait_over && return 1
    sleep 0.05
  done
}

# tree_work <pid>: sets $tree_ticks to the processor time, in clock ticks, that the process has used so far
# with the children it has waited for (fields 14 to 17 of its stat line), and each process under it that
# still runs with theirs. Read by the shell alone: it is measured at every look of a wait.
tree_work() {
  local pids=("$1") index file stat kids
  tree_ticks=0
  for ((index = 0; index < ${#pids[@]}; index++)); do
    for file in /proc/"${pids[index]}"/task/*/children; do
      # The file has no line feed at its end: read says so, and has read it.
      kids=()
      read -r -a kids 2>/dev/null <"$file"
      pids+=("${kids[@]}")
    done
    read -r stat 2>/dev/null <"/proc/${pids[index]}/stat" || continue
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    # A process that ends meanwhile may leave a line cut short.
    (($# >= 15)) || continue
    tree_ticks=$((tree_ticks + ${12} + ${13} + ${14} + ${15}))
  done
}
# seconds_of <ticks>: the clock ticks as seconds, to two places.
seconds_of() { awk -v t="$1" -v hz="$clock_ticks" 'BEGIN { printf "%.2f", t / hz }'; }

# A wait on process $1 with the deadline $2, measured in the process's work (see deadline): wait_begin
# starts it, wait_over tells whether it has run out and then says in $waited how far it went. Their state
# lies in the caller's locals (wait_pid wait_bound wait_start wait_end wait_ticks), so waits may nest. A
# deadline is worked out once: on a busy machine each program started costs.
declare -A deadline_seconds=()
wait_begin() {
  [ -n "${deadline_seconds[$2]:-}" ] || deadline_seconds[$2]=$(deadline "$2")
  local seconds=${deadline_seconds[$2]}
  wait_pid=$1
  wait_bound=$((seconds * game_processors * clock_ticks))
  wait_start=${EPOCHREALTIME/./}
  wait_end=$((wait_start + seconds * wall_factor * 1000000))
  tree_work "$1"
  wait_ticks=$tree_ticks
}
wait_over() {
  local now=${EPOCHREALTIME/./}
  tree_work "$wait_pid"
  ((tree_ticks - wait_ticks >= wait_bound || now >= wait_end)) || return 1
  waited="$(seconds_of $((tree_ticks - wait_ticks))) s of processor time in $(((now - wait_start) / 1000000)) s"
}
waited=

# proc_field <pid> <n>: field <n> of the process's /proc stat line (1 is its id, 3 its state letter), empty
# when there is no such process.
proc_field() {
  local stat index=$(($2 - 2))
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${!index:-}"
}
# The start time of process $1, empty when there is none. A process id alone may name another process
# soon after its own has ended (ids are reused quickly on a busy machine); with its start time it names one.
proc_start() { proc_field "$1" 22; }

# The check process of the game's load, once it runs the check (a process the game has started but that has
# not yet become the check is not it): its process id in $check and its start time in $check_start.
check_runs() {
  local file children child
  for file in /proc/"${game_process:-$game}"/task/*/children; do
    # The file has no line feed at its end: read says so, and has read it.
    children=
    read -r children 2>/dev/null <"$file"
    for child in $children; do
      if tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null | grep -q -- --check-saved-script-state; then
        check=$child check_start=$(proc_start "$child")
        return 0
      fi
    done
  done
  return 1
}
# Whether process $1 is stopped (SIGSTOP, a tracer).
is_stopped() { [ "$(proc_field "$1" 3)" = T ]; }
# own <pid> <start time>: whether that process still runs (or waits to be reaped).
own() { [ -n "$2" ] && [ "$(proc_start "$1")" = "$2" ]; }
# kill_own <signal> <pid> <start time>: signals the process only when it is still that one.
kill_own() { own "$2" "$3" && kill "-$1" "$2" 2>/dev/null; }
main_start=$(proc_start "$main_pid")

# The start times of the games started (see start_game), by process id.
declare -A started=()
is_gone() { ! own "$1" "${started[$1]:-}"; }

# poll_running <pid> <deadline name> <command...>: true as soon as the command succeeds; status 2 at once
# when process <pid> ends first (the command tried once more), so a game that died costs no deadline; false
# once the deadline has run out in the process's work, or the wall clock has run $wall_factor times as long
# (see deadline; $waited says how far it went). The interval is only how often to look.
poll_running() {
  local pid=$1 wait_pid wait_bound wait_start wait_end wait_ticks
  wait_begin "$1" "$2"
  shift 2
  while :; do
    "$@" && return 0
    if is_gone "$pid"; then
      "$@" && return 0
      return 2
    fi
    wait_over && return 1
    sleep 0.05
  done
}

# wait_exit <pid> [deadline name]: waits for the process to end, the deadline measured in its work as
# poll_running does; sets status (124 when it did not end).
wait_exit() {
  poll_running "$1" "${2:-exit}" false
  if [ $? = 2 ]; then
    wait "$1"
    status=$?
  else
    status=124
  fi
}

# ---- results and scenarios ------------------------------------------------------------------------------

# Seconds since the file started, shown with each result to tell where the time went.
file_start=$(now_us)
elapsed() { echo "[$((($(now_us) - file_start) / 1000000)) s]"; }
pass() {
  echo "ok: $* $(elapsed)"
  echo ok >>"$results"
}
fail() {
  echo "FAIL: $* $(elapsed)"
  echo FAIL >>"$results"
}
# A failed step that later steps depend on: reports it and ends the scenario (its games are killed); the
# file goes on with its next scenario.
abort() {
  fail "$*"
  echo "   scenario \"$scenario_name\" ends at step: $current_step"
  exit 1
}
# Notes what the scenario does now; a scenario stopped by the time budget prints it.
step() { current_step=$*; }

# scenario <name> <function>: runs the function in a subshell of its own, so that abort ends only it.
scenario() {
  echo "== $1"
  running_scenario=$1
  (
    scenario_name=$1
    current_step="starting"
    game_pids=()
    trap 'end_scenario' EXIT
    trap 'echo "TIMEOUT: the time budget ran out in scenario \"$scenario_name\" at step: $current_step";
          exit 1' TERM
    local me=$BASHPID
    echo "$me $(proc_start "$me")" >"$work/scenario.pid"
    "$2"
  )
  rm -f "$work/scenario.pid"
  running_scenario=
}
end_scenario() {
  local pid
  for pid in "${game_pids[@]}"; do kill_own KILL "$pid" "${started[$pid]:-}"; done
  # Gone for good before the next scenario starts a game: a killed one may still hold the single-copy lock.
  for pid in "${game_pids[@]}"; do wait "$pid" 2>/dev/null; done
  return 0
}

# Prints the totals and ends the file: status 0 only when something passed and nothing failed.
finish() {
  local passes failures
  passes=$(grep -c '^ok$' "$results")
  failures=$(grep -c '^FAIL$' "$results")
  echo "$passes passed, $failures failed"
  [ "$failures" = 0 ] && [ "$passes" -gt 0 ]
  exit
}

# Ends the games still running and the X server.
end_processes() {
  local pid start
  [ -f "$work/pids" ] && while read -r pid start; do kill_own KILL "$pid" "$start"; done <"$work/pids"
  [ -f "$work/xvfb.pid" ] && read -r pid start <"$work/xvfb.pid" && kill_own TERM "$pid" "$start"
}
cleanup() {
  [ -n "${watchdog:-}" ] && kill_own TERM "$watchdog" "$watchdog_start"
  end_processes
  rm -rf "$work"
}
trap cleanup EXIT
running_scenario=
# The budget ran out (the watchdog below) or someone stopped the file: the totals so far, then the end.
trap 'echo "FAIL: stopped during scenario \"$running_scenario\""; echo FAIL >>"$results"; finish' TERM INT

# The watchdog: when the file's time budget (VELLOMIRE_TEST_BUDGET seconds, set by CTest below its own
# timeout) is spent, it stops the running scenario, which prints its step, and then the file, which prints
# its totals; CTest's own timeout would kill the file without a word. When the file itself is killed, it
# ends the games and the X server left behind.
budget=${VELLOMIRE_TEST_BUDGET:-$(awk -v scale="${VELLOMIRE_TEST_TIME_SCALE:-1}" 'BEGIN { printf "%d", 1170 * scale + 0.999 }')}
(
  trap - EXIT TERM INT
  end=$(($(now_us) + budget * 1000000))
  while own "$main_pid" "$main_start"; do
    if (($(now_us) >= end)); then
      [ -f "$work/scenario.pid" ] && read -r pid start <"$work/scenario.pid" && kill_own TERM "$pid" "$start"
      kill_own TERM "$main_pid" "$main_start"
      exit 0
    fi
    sleep 0.5
  done
  end_processes
  rm -rf "$work"
) &
watchdog=$!
watchdog_start=$(proc_start "$watchdog")

# ---- the X server and the environment -------------------------------------------------------------------

# The software GL driver draws with a thread per core by default; two draw these frames as fast, and the
# games of scenario files that run side by side (and the unit tests) do not crowd each other out.
export LP_NUM_THREADS="${LP_NUM_THREADS:-2}"
# The processors a game keeps busy at most, which a wait on it counts its work for: its own thread and the
# drawing threads.
game_processors=$((LP_NUM_THREADS + 1))

# A private X server on a free display (Xvfb chooses it and tells it through -displayfd). Without -noreset the
# server resets whenever its last client leaves, and refuses connections meanwhile: a game whose video system
# starts again at that moment (or the next game) would find no X server, the more often the busier the
# machine.
#
# start_xserver: starts Xvfb and records it for the cleanup; true once it has told its display number
# ($number), false when it has ended without one or has not told one within its deadline ($waited). It tells
# the number into a file, emptied for each start, rather than a pipe: it writes the digits and the line feed
# apart, and a timed read of a pipe whose time runs out between them, or as the line feed comes, keeps or
# loses a part of the line.
start_xserver() {
  : >"$work/display"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  xvfb_start=$(proc_start "$xvfb")
  echo "$xvfb $xvfb_start" >"$work/xvfb.pid"
  number=
  waited=
  poll xserver display_told && [ -n "$number" ]
}
# Whether Xvfb has told its display number, the whole line ($number), or has ended without it.
display_told() {
  read -r number <"$work/display" && return 0
  number=
  ! own "$xvfb" "$xvfb_start"
}
# Xvfb takes the first display it finds free; another X server starting at the same moment may take it
# under it, and Xvfb then ends without telling a number. Such an end is tried again a few times; a server
# that runs on without telling one is not.
xvfb_attempts=5
for ((attempt = 1; ; attempt++)); do
  start_xserver && break
  ended=
  own "$xvfb" "$xvfb_start" || ended=" (it ended without a display number $attempt times)"
  if [ -z "$ended" ] || ((attempt == xvfb_attempts)); then
    fail "Xvfb did not start${waited:+ in $waited}$ended"
    cat "$work/xvfb.log"
    finish
  fi
  wait "$xvfb" 2>/dev/null
  echo "Xvfb ended without a display number (status $?), starting it again: $(tail -n 3 "$work/xvfb.log")"
done
export DISPLAY=":$number"

mkdir -p "$work/data" "$work/run" "$work/game"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" VELLOMIRE_PANIC=stderr
# The window system's libraries keep a few allocations to the end; leaks are checked by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# The game's window goes to this X server or nowhere: without it the video system would fall back to an
# offscreen driver, and a game with no window on the screen would look as if it were still starting.
export SDL_VIDEODRIVER=x11
# Sound goes nowhere and says nothing.
export ALSOFT_DRIVERS=null ALSOFT_LOGLEVEL=0
# config.xml is read beside the executable itself, so the executable gets a folder of its own.
ln "$exe" "$work/game/vellomire" 2>/dev/null || cp "$exe" "$work/game/vellomire"

# ---- games ----------------------------------------------------------------------------------------------

# The file the test games' scripts write their lines to.
log="$work/log"
# Lua that appends one line to the log.
write() { echo "local f = io.open('$log', 'a') f:write('$1', '\\n') f:close()"; }

# make_game <name> <on_exit>: a game whose assets are in $work/<name>/Assets, made the one the executable
# starts. Its application lists second.lua before first.lua; each script, on_load and on_finish writes its
# name to the log. It has no cursors of its own (the pointer is the system's arrow).
make_game() {
  local assets="$work/$1/Assets"
  mkdir -p "$assets/Application/Scripts" "$assets/Animations" "$assets/Cursors"
  echo "<ROOT><ANIMATIONS/></ROOT>" >"$assets/Animations/Animations.xml"
  echo "<CURSORS><LAYER/></CURSORS>" >"$assets/Cursors/Cursors.xml"
  cat >"$work/game/config.xml" <<XML
<ROOT><CONFIG title="Program test" assets_path="$work/$1/"/><SETTINGS fullscreen="0"/></ROOT>
XML
  cat >"$assets/Application/Application.xml" <<XML
<APPLICATION on_load="$(write load)" on_exit="$2" on_finish="$(write finish)">
  <SCRIPTS><S name="second.lua"/><S name="first.lua"/></SCRIPTS>
</APPLICATION>
XML
  write second >"$assets/Application/Scripts/second.lua"
  write first >"$assets/Application/Scripts/first.lua"
  rm -f "$log"
}

# An on_update text: while the file "slow" exists, each frame takes 150 ms of the processor, so that what the
# player gives in a frame comes together.
slow_frames() { echo "local f = io.open('$work/slow') if f then f:close() local t = os.clock() while 0.15 > os.clock() - t do end end"; }

# write_loader_pack <assets>: the GUI pack "Loading", a loader screen: a magenta desktop with the progress bar
# "Loading/Bar" (400 x 40 in the middle, filling in green from the left on white).
write_loader_pack() {
  mkdir -p "$1/GUI/Loading"
  cat >"$1/GUI/Loading/gui.xml" <<XML
<ROOT><GUI><DESKTOP name="Loading" position="512;384" size="1024;768" default_color="255;230;0;230">
  <PROGRESSBAR name="Bar" size="400;40" min="0" max="1" progress="0" default_color="255;250;250;250"
               progressmat_color="255;0;200;0"/>
</DESKTOP></GUI></ROOT>
XML
}

# write_room <assets> <on_enter>: the GUI pack "Loading" (see write_loader_pack) and the location "Room": a
# cyan wall with a red square A and a green square B (200 x 200, left and right of the middle) that write
# "wall", "A" and "B" to the log on clicks; the room writes "escape" on Escape and runs <on_enter> on Enter.
write_room() {
  write_loader_pack "$1"
  mkdir -p "$1/Locations/Room"
  cat >"$1/Locations/Room/location.xml" <<XML
<ROOT><LOCATION name="Room" position="512;384" size="1024;768" on_escape="$(write escape)"
                on_enter="$2"><LAYER name="L">
  <SPRITE name="Wall" size="1024;768" default_color="255;0;230;230" on_click="$(write wall)"/>
  <SPRITE name="A" position="-200;0" size="200;200" default_color="255;230;0;0" on_click="$(write A)"/>
  <SPRITE name="B" position="200;0" size="200;200" default_color="255;0;200;0" on_click="$(write B)"/>
</LAYER></LOCATION></ROOT>
XML
}

# The lines of the log that only input writes (write_room's, and "shift_m" of a game's on_shift_m): their
# count (0 without a log), and those after the first <count> on one line.
input_lines() {
  local count
  count=$(grep -cxE 'A|B|wall|escape|shift_m' "$log" 2>/dev/null)
  echo "${count:-0}"
}
input_after() { grep -xE 'A|B|wall|escape|shift_m' "$log" | tail -n +$(($1 + 1)) | tr '\n' ' '; }

has_line_count() {
  local count
  count=$(count_lines "$log" "$1")
  [ "${count:-0}" -ge "$2" ]
}
# wait_count <line> <count> <what>: waits until the log has the line that many times; aborts when not.
wait_count() {
  step "waiting for $3"
  poll_running "$game" script has_line_count "$1" "$2" ||
    abort "$3: not within $(deadline script) s ($waited): $(errors_of "$game_name")"
}

# ---- games that run code on request ----------------------------------------------------------------

# A game made by prepare_game, or a sample with the runner in its on_update, runs the Lua of the file $command
# in its next frame (run_lua); ask writes a value back.
command="$work/command.lua"
answer="$work/answer"

# The game's on_update runs the file $command once when it is there.
runner() {
  echo "local f = io.open('$command') if f then f:close() os.rename('$command', '$command.run') dofile('$command.run') end"
}
command_taken() { [ ! -e "$command" ]; }
# run_lua <code>: the game runs the code in its next frame; waits until it has taken it.
run_lua() {
  echo "$1" >"$command.new"
  mv "$command.new" "$command"
  poll_running "$game" script command_taken || abort "the game did not run: $1; $(errors_of "$game_name")"
}
# ask <expression>: the value as the game's tostring gives it, in $reply.
ask() {
  rm -f "$answer"
  run_lua "local f = io.open('$answer.new', 'w') f:write(tostring($1)) f:close() os.rename('$answer.new', '$answer')"
  poll_running "$game" script test -e "$answer" || abort "no answer to $1: $(errors_of "$game_name")"
  reply=$(cat "$answer")
}
saved_game() { find "$work/data" -name "$1.sav" 2>/dev/null | grep -q .; }
panics() { grep -cF -- "$1" "$work/$game_name.err" 2>/dev/null; }
panicked_more() { [ "$(panics "$1")" -gt "$2" ]; }
# run_to_panic <text> <code>: the game runs the code; waits for one more message with the text.
run_to_panic() {
  local before
  before=$(panics "$1")
  run_lua "$2"
  poll_running "$game" script panicked_more "$1" "$before"
}

# A game of its own: a profile, no level and no pack, and the runner.
prepare_game() {
  make_game code ""
  cat >"$work/code/Assets/Application/Application.xml" <<XML
<APPLICATION on_load="if profile.getCount() == 0 then profile.create('P') end profile.setCurrent('P')"
             on_update="$(runner)"/>
XML
  add_frame_probe "$work/code/Assets/Application/Application.xml"
}

# use_sample [menu]: a copy of the bundled sample game becomes the one the executable starts, unchanged but
# for a frame probe (see frames). Without "menu" it starts in its level at once, as if New game had been
# clicked on its main menu (the scenarios of the level's features); with it, at the main menu.
use_sample() {
  rm -rf "$work/sample"
  cp -r "$samples" "$work/sample"
  add_frame_probe "$work/sample/Assets/Application/Application.xml"
  local skip='s| start_GUI="Menu"||'
  [ "${1:-}" = menu ] && skip=
  sed "s|<CONFIG |<CONFIG assets_path=\"$work/sample/\" |;$skip" "$samples/config.xml" >"$work/game/config.xml"
}

# slow_slides <seconds> <dark>: in the copy of the sample, the slides into the cellar (from the hall, 2 s, and
# from the garden, 1.5 s) take <seconds>, and the cellar darkens, its sign showing, <dark> seconds after it
# is entered instead of 2: on a busy machine, where frames may come a second apart, a moment mid-way then
# lasts a few frames.
slow_slides() {
  local scripts="$work/sample/Assets/Locations"
  sed -i "s|object.getIDByPath('Cellar'), 2,|object.getIDByPath('Cellar'), $1,|" "$scripts/Hall/Scripts/hall.lua"
  sed -i "s|object.getIDByPath('Cellar'), 1.5,|object.getIDByPath('Cellar'), $1,|" "$scripts/Garden/Scripts/garden.lua"
  sed -i "s|scheduleCommand(2, 'DarkenCellar()')|scheduleCommand($2, 'DarkenCellar()')|" "$scripts/Cellar/Scripts/cellar.lua"
  grep -q "'Cellar'), $1," "$scripts/Hall/Scripts/hall.lua" && grep -q "'Cellar'), $1," "$scripts/Garden/Scripts/garden.lua" &&
    grep -q "scheduleCommand($2," "$scripts/Cellar/Scripts/cellar.lua" || abort "the sample's slides could not be slowed"
}

# add_frame_probe <Application.xml>: the application's on_update runs the test's probe (probe.lua in $work,
# written here) at every frame, after the level's update and before the frame is drawn. It appends one line
# per frame to $work/frames, so a test can wait for frames to pass (see frames) instead of sleeping, and
# holds the game at a frame a test asks for (see hold_when).
add_frame_probe() {
  local run="if not TestProbe then dofile('$work/probe.lua') end TestProbe()"
  rm -f "$work/frames" "$work/hold" "$work/held"
  [ -p "$work/release" ] || mkfifo "$work/release"
  cat >"$work/probe.lua" <<LUA
local frames, request, held, release = '$work/frames', '$work/hold', '$work/held', '$work/release'
local check, met, due, value
-- For the conditions: how far the object of the path has come from y = fromY to y = toY (0 to 1; nil when
-- there is no such object).
function TestProgress(path, fromY, toY)
  local id = object.getIDByPath(path)
  if not object.isIDValid(id) then
    return nil
  end
  local _, y = object.getPosition(id)
  return (y - fromY) / (toY - fromY)
end
function TestProbe()
  local f = io.open(frames, 'a')
  if f then f:write('.\\n') f:close() end
  if due then
    -- One of the two frames that met the condition is on the screen: the game waits here until released.
    due = false
    f = io.open(held, 'a')
    if f then f:write(tostring(value), '\\n') f:close() end
    f = io.open(release, 'r')
    if f then f:read('*l') f:close() end
    return
  end
  f = io.open(request, 'r')
  if f then
    local message
    check, message = loadstring(f:read('*a'))
    f:close()
    os.remove(request)
    met = nil
    f = not check and io.open(held, 'a')
    if f then f:write('error: ', message, '\\n') f:close() end
  end
  if not check then
    return
  end
  local ok, result = pcall(check)
  if not ok or not result then
    met = nil
  elseif result == 'past' then
    check = nil
    f = io.open(held, 'a')
    if f then f:write('past\\n') f:close() end
  elseif met then
    -- Two frames in a row: the one on the screen at the next on_update is one of them.
    check, due, value = nil, true, met .. ' ' .. tostring(result)
  else
    met = tostring(result)
  end
end
LUA
  if grep -q 'on_update="' "$1"; then
    sed -i "s|on_update=\"|on_update=\"$run |" "$1"
  else
    sed -i "s|<APPLICATION|<APPLICATION on_update=\"$run\"|" "$1"
  fi
}

# hold_when <lua>: asks the game to stop at a moment that the Lua chunk tells by returning a value (neither
# nil nor false) after a frame's update, and to stay there until `release`, so that a test sees what a
# real-time change (a slide, a fade) shows at that moment however slow the machine. A frame is shown while
# the next one is made, so the game stops once two frames in a row have met the chunk: the screen shows one
# of them. The chunk runs in the game's Lua state at every frame (an error counts as nil); returning 'past'
# ends the request without a stop (the moment has gone by). The game's real clock runs on while it stands:
# after the release a real-time change jumps ahead by the time held.
hold_when() {
  : >"$work/held"
  printf '%s' "$1" >"$work/hold.new" && mv "$work/hold.new" "$work/hold"
}
# While the game stands, its slide's clock runs on: the steps from a stop to its release start no program
# they can do without (on a machine with many times more work than cores, each start costs up to a second).
# A nap is a read that times out on a pipe that nobody writes; the release pipe is kept open both ways, so
# that a release written before the game opens it waits there for the game.
hold_pipes() {
  [ -n "${nap_fd:-}" ] && return
  [ -p "$work/nap" ] || mkfifo "$work/nap"
  exec {nap_fd}<>"$work/nap" {release_fd}<>"$work/release"
}
# wait_held <what>: waits until the game stops at the moment asked for; $held holds the chunk's two values
# (as Lua's tostring gives them), or "past" when the moment went by and the game goes on. Aborts when the
# game ends first or the deadline passes (in the game's work, as poll_running measures it).
wait_held() {
  step "waiting for $1"
  hold_pipes
  local naps=0 wait_pid wait_bound wait_start wait_end wait_ticks
  wait_begin "$game" frame
  until [ -s "$work/held" ]; do
    read -rt 0.05 -u "$nap_fd"
    ((++naps % 20)) && continue
    if is_gone "$game"; then
      [ -s "$work/held" ] || abort "$1: the game ended first: $(errors_of "$game_name")"
    elif wait_over; then
      abort "$1: the game did not get there in $(deadline frame) s ($waited)"
    fi
  done
  read -r held <"$work/held"
  held_what=$1 held_since=${EPOCHREALTIME/./}
  [[ $held != "error: "* ]] || abort "$1: the condition is no Lua: $held"
}
# hold_in_slide <from> <to> <from y> <to y> <low> <high> [<low> <high>...]: hold_when for a moment of a slide
# from the location object of the path <from> to that of <to>, while the latter's y goes from <from y> to
# <to y> (world units, y up): its progress between <low> and <high> (0 to 1; more pairs give more stretches).
# 'past' once it is beyond the last <high>, or once the slide has ended (<from> hidden); nothing before the
# slide starts. Its value is the progress.
hold_in_slide() {
  local within="false" high
  local from=$1 to=$2 start=$3 end=$4
  shift 4
  while [ $# -ge 2 ]; do
    within="$within or (p >= $1 and p <= $2)"
    high=$2
    shift 2
  done
  hold_when "local p = TestProgress('$to', $start, $end)
    if p and p < 1 and ($within) then return p end
    if p and p > $high and (p < 1 or not object.getVisible(object.getIDByPath('$from'))) then return 'past' end"
}
# release: lets a held game go on, and tells how long it stood (a real-time change jumps ahead by as much).
held_what= held_since=0
release() {
  : >"$work/held"
  hold_pipes
  echo go >&"$release_fd"
  local ms=$(((${EPOCHREALTIME/./} - held_since) / 1000))
  printf '   held at %s (%s) for %d.%03d s\n' "$held_what" "$held" $((ms / 1000)) $((ms % 1000))
}
# held_shot <what> [<command...>]: waits for the game to stop at the moment asked for, takes a screenshot
# ($shot), runs the command if one is given (hold_when for the next moment, asked for before the game goes
# on), and lets the game go on; aborts when the moment went by unseen.
held_shot() {
  wait_held "$1"
  [ "$held" != past ] || abort "$1 went by unseen, between two frames"
  grab || abort "no screenshot of $1"
  shift
  [ $# = 0 ] || "$@"
  release
}

# The number of frames the game has finished (with a frame probe).
frames() {
  local count
  count=$({ wc -l <"$work/frames"; } 2>/dev/null) || count=0
  echo "$count"
}
frames_reached() { [ "$(frames)" -ge "$1" ]; }
# wait_frames <count>: waits until <count> more frames have finished; aborts when they do not come.
wait_frames() {
  local target=$(($(frames) + $1))
  poll_running "$game" frames frames_reached "$target"
  case $? in
    0) return 0 ;;
    2) abort "the game ended while $1 frames were awaited: $(errors_of "$game_name")" ;;
    *) abort "the game ran no $1 frames in $(deadline frames) s ($waited; at frame $(frames) of $target)" ;;
  esac
}

# start_game <name> [command...]: starts the executable, through the command if one is given (it must end
# in an exec of its last argument, as env and setpriv do, so that $game is the game); its stdout and stderr
# go to $work/<name>.out and .err; $game is its process id. The scenario's end kills it if it still runs.
start_game() {
  local name=$1
  shift
  "$@" "$work/game/vellomire" >"$work/$name.out" 2>"$work/$name.err" &
  game=$!
  game_name=$name
  end_with_scenario "$game"
}
# end_with_scenario <pid>: the process is killed at the scenario's end if it still runs (at the file's end,
# should the file itself be stopped), as the games are.
end_with_scenario() {
  game_pids+=("$1")
  started[$1]=$(proc_start "$1")
  echo "$1 ${started[$1]}" >>"$work/pids"
}

# wait_failure <name> <passed> <failed>: waits for the game to end; it must end, and with a status other
# than 0.
wait_failure() {
  step "waiting for $1 to end"
  wait_exit "$game" startup
  [ "$status" != 124 ] || abort "$1 did not end in $(deadline startup) s ($waited): $(errors_of "$1")"
  [ "$status" != 0 ] && pass "$2" || fail "$3: status $status"
}

has_line() { grep -qx -- "$2" "$1" 2>/dev/null; }
count_lines() { grep -cx -- "$2" "$1" 2>/dev/null; }
# The last lines a game wrote to stderr, for a failure message; and whether the X server is still there.
errors_of() {
  tail -n 20 "$work/$1.err" 2>/dev/null
  xserver_up || echo "(the X server has ended: $(tail -n 5 "$work/xvfb.log"))"
}
xserver_up() {
  local pid start
  read -r pid start <"$work/xvfb.pid" && own "$pid" "$start"
}

# wait_line <pid> <name> <file> <line> <deadline name> <what>: waits until the file has the line; aborts
# (with the game's errors) when the game ends first or the deadline passes.
wait_line() {
  step "waiting for $6"
  poll_running "$1" "$5" has_line "$3" "$4"
  case $? in
    0) return 0 ;;
    2) abort "$6: the game ended first: $(errors_of "$2")" ;;
    *) abort "$6: not within $(deadline "$5") s ($waited): $(errors_of "$2")" ;;
  esac
}

# The first visible window of process $1 (by the process id the window carries, else by the executable's
# window class), in $window.
find_window() {
  window=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
  [ -n "$window" ] && return 0
  window=$(xdotool search --onlyvisible --classname '^vellomire$' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}

# wait_window <pid> <name>: waits for the engine's "Window created" line, then finds the window ($window);
# aborts when either does not come.
wait_window() {
  wait_line "$1" "$2" "$work/$2.out" "Window created" window "the window of $2"
  step "looking for the window of $2"
  poll find find_window "$1" || abort "no window of $2 (process $1) although it said it made one"
}

# close_window <window>: asks the window to close, as a window manager's close box does.
close_window() { python3 "$closer" "$1"; }

# ---- what saves and loads cost --------------------------------------------------------------------------

# A game started by start_measured_game measures its saves and loads as they are bounded, in processor time (a
# busy machine stretches the wall clock, not the work): the game's own (os.clock) and that of the processes it
# has waited for (fields 16 and 17 of /proc/self/stat: its save checks, once reaped), with the wall clock's
# (/proc/uptime) for the record. $cost_lua, run by the game with dofile, gives a table with start(<what>),
# which keeps the readings in a file (a load replaces every global), and stop(<outcome>), which appends
# "<what> <outcome> <game seconds> <check seconds> <wall seconds>" since the start to $costs, once.
cost_lua="$work/cost.lua"
costs="$work/costs"
write_cost_probe() {
  cat >"$cost_lua" <<LUA
local started = '$work/cost.start'
local function readings()
  local f = assert(io.open('/proc/self/stat'))
  local stat = f:read('*a')
  f:close()
  local fields = {}
  for field in stat:match('^.*%) (.*)\$'):gmatch('%S+') do
    fields[#fields + 1] = tonumber(field) or 0
  end
  f = assert(io.open('/proc/uptime'))
  local wall = tonumber(f:read('*l'):match('^%S+'))
  f:close()
  -- fields[1] is the stat's third field, so its 16th and 17th are fields[14] and fields[15].
  return os.clock(), (fields[14] + fields[15]) / $(getconf CLK_TCK), wall
end
local cost = {}
function cost.start(what)
  local game, check, wall = readings()
  local f = assert(io.open(started, 'w'))
  f:write(string.format('%s %.17g %.17g %.17g', what, game, check, wall))
  f:close()
end
function cost.stop(outcome)
  local f = io.open(started)
  if not f then
    return
  end
  local what, game, check, wall = f:read('*a'):match('^(%S+) (%S+) (%S+) (%S+)\$')
  f:close()
  os.remove(started)
  local nowGame, nowCheck, nowWall = readings()
  f = assert(io.open('$costs', 'a'))
  f:write(string.format('%s %s %.3f %.3f %.3f\n', what, outcome, nowGame - game, nowCheck - check, nowWall - wall))
  f:close()
end
return cost
LUA
}

# The processor time of the game's main thread, where a load runs (the game's other threads draw meanwhile,
# and os.clock counts them too), to the nanosecond (the scheduler's count of the time the thread ran): a
# reference of a twentieth of a second is measured as well as a long one, where clock ticks of 10 ms told it
# to a fifth. $thread_lua, run by the game with dofile, gives a table with seconds(), and start() and stop(),
# which append that thread's seconds since the start to $thread_costs (a load replaces every global, so the
# start is kept in a file).
thread_lua="$work/thread.lua"
thread_costs="$work/thread_costs"
write_thread_probe() {
  cat >"$thread_lua" <<LUA
local probe = {}
function probe.seconds()
  local f = assert(io.open('/proc/self/stat'))
  local pid = f:read('*a'):match('^(%d+)')
  f:close()
  f = assert(io.open('/proc/self/task/' .. pid .. '/schedstat'))
  local ran = tonumber(f:read('*a'):match('^(%d+)'))
  f:close()
  return ran / 1e9
end
function probe.start()
  local f = assert(io.open('$work/thread.start', 'w'))
  f:write(string.format('%.17g', probe.seconds()))
  f:close()
end
function probe.stop()
  local f = io.open('$work/thread.start')
  if not f then
    return
  end
  local start = tonumber(f:read('*a'))
  f:close()
  os.remove('$work/thread.start')
  f = assert(io.open('$thread_costs', 'a'))
  f:write(string.format('%.3f\n', probe.seconds() - start))
  f:close()
end
return probe
LUA
}
thread_cost_count() { [ -e "$thread_costs" ] && wc -l <"$thread_costs" || echo 0; }
has_thread_costs() { [ "$(thread_cost_count)" -ge "$1" ]; }

# status_field <field>: the game's field of /proc/<pid>/status, in kB.
status_field() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$game/status"; }

# start_measured_game: a game of its own (prepare_game), with a player and saves of its own, whose saves and
# loads are measured: measure_save, measure_load. A load's end is taken in its application's on_load_state, a
# handler that no load replaces.
start_measured_game() {
  write_cost_probe
  rm -rf "$costs" "$work/data"
  prepare_game
  start_game code
  wait_window "$game" code
  run_lua "game.setOnLoadState(\"dofile('$cost_lua').stop('loaded')\")"
}

has_cost() { grep -q "^$1 " "$costs" 2>/dev/null; }
# measured <what> <deadline name>: waits for the cost of <what>: $cost_outcome, $cost_game, $cost_check and
# $cost_wall (seconds), and $cost_cpu, the game's and the check's together.
measured() {
  step "waiting for $1"
  poll_running "$game" "$2" has_cost "$1" ||
    abort "$1 did not end within $(deadline "$2") s ($waited): $(errors_of "$game_name")"
  read -r _ cost_outcome cost_game cost_check cost_wall < <(grep "^$1 " "$costs" | tail -n 1)
  cost_cpu=$(awk -v a="$cost_game" -v b="$cost_check" 'BEGIN { printf "%.3f", a + b }')
}
# measure_request <saveState or loadState> <save> <deadline name> <outcome>: the game saves or loads <save>;
# the end is taken, as <outcome>, in a command of the next frame, which neither a save nor a load keeps (a load
# that passes takes its own end first, in on_load_state). Its cost as measured gives.
cost_count=0
measure_request() {
  local what="$1-$2-$((++cost_count))"
  run_lua "dofile('$cost_lua').start('$what') game.$1('$2')
    utility.scheduleCommand(0, \"dofile('$cost_lua').stop('$4')\", false)"
  measured "$what" "$3"
}
# measure_save <save> [deadline name]; measure_load <save> [deadline name]: $cost_outcome of a load is "loaded"
# when it passed, "refused" when not.
measure_save() { measure_request saveState "$1" "${2:-script}" saved; }
measure_load() { measure_request loadState "$1" "${2:-script}" refused; }
# at_most <a> <factor> <b>: whether a <= factor * b (seconds, or any numbers).
at_most() { awk -v a="$1" -v f="$2" -v b="$3" 'BEGIN { exit !(a <= f * b) }'; }
# ratio <a> <b>: a / b, to two places ("-" when b is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# The smaller of two numbers, the second missing taken as none.
lesser() { awk -v a="$1" -v b="${2:-}" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
save_size() { stat -c %s "$(find "$work/data" -name "$1.sav" | head -n 1)"; }
refusal_of() { grep -F "Error loading state from \"$1.sav\"" "$work/$game_name.err" | tail -n 1; }

# save_and_load <what> <save> <lua> <expression> <expected> [deadline name] [times]: the game runs the Lua,
# which makes the state in the global "kept", saves it as <save>, drops it and loads it again, as many times
# as asked (once by default): each load must give what is expected for the Lua expression. One RESULT line per
# time: "RESULT <what> size=<bytes> save cpu=<s> wall=<s> load cpu=<s> (check <s>) wall=<s>", processor
# seconds of the game and its check (a load's end is that of the frame that loads it, a save's that of the
# next). The least of each: $save_cpu and $load_cpu (empty when a load was refused, which ends the repeats),
# and $load_check, the least of the check's part of a load.
save_and_load() {
  local what=$1 name=$2 made=$3 deadline=${6:-script} times=${7:-1} time saved_cpu saved_wall
  save_cpu= load_cpu= load_check=
  for ((time = 1; time <= times; time++)); do
    # Made again each time: what a load made is values, with no load function.
    step "making $what"
    run_lua "kept = nil collectgarbage() $made collectgarbage()"
    find "$work/data" -name "$name.sav" -delete
    measure_save "$name" "$deadline"
    saved_game "$name" || abort "$what: no save: $(errors_of "$game_name")"
    saved_cpu=$cost_cpu saved_wall=$cost_wall
    run_lua "kept = nil collectgarbage()"
    measure_load "$name" "$deadline"
    echo "RESULT $what size=$(save_size "$name") save cpu=$saved_cpu wall=$saved_wall load cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
    if [ "$cost_outcome" != loaded ]; then
      fail "$what is refused: $(refusal_of "$name")"
      load_cpu= load_check=
      return 1
    fi
    ask "$4"
    [ "$reply" = "$5" ] || abort "$what loads as \"$reply\", not \"$5\""
    save_cpu=$(lesser "$saved_cpu" "$save_cpu") load_cpu=$(lesser "$cost_cpu" "$load_cpu")
    load_check=$(lesser "$cost_check" "$load_check")
  done
  pass "$what loads"
}

# shapes_lua <shape>...: Lua that fills kept[<name>] for each shape "<name> <count> <natural or shuffled> <key>",
# <key> a Lua expression of i, the key of value i; and kept.check(), "whole" when every table holds its keys,
# each with its value, and nothing else.
shapes_lua() {
  local shape name count order key
  echo "local shapes = {}"
  for shape in "$@"; do
    read -r name count order key <<<"$shape"
    echo "shapes[#shapes + 1] = {'$name', $count, '$order', function(i) return $key end}"
  done
  echo "kept = {shapes = shapes}
    for _, s in ipairs(shapes) do
      local order = {} for i = 1, s[2] do order[i] = i end
      if s[3] == 'shuffled' then
        math.randomseed(s[2]) for i = s[2], 2, -1 do local j = math.random(i) order[i], order[j] = order[j], order[i] end
      end
      local t = {} for _, i in ipairs(order) do t[s[4](i)] = i end
      kept[s[1]] = t
    end
    function kept.check()
      for _, s in ipairs(kept.shapes) do
        local t, n = kept[s[1]], 0
        for _ in pairs(t) do n = n + 1 end
        if n ~= s[2] then return s[1] .. ' holds ' .. n .. ' keys' end
        for i = 1, s[2] do if t[s[4](i)] ~= i then return s[1] .. ' lost its key ' .. i end end
      end
      return 'whole'
    end"
}

# shapes_load_within <what> <save> <factor> <shape>...: the game builds the tables of the shapes (shapes_lua),
# timed in its own Lua (the least of two builds), then saves them and loads them back whole (save_and_load); the
# load (the check's and the game's) must cost at most <factor> times the build. Both are measured in turn, and
# again while over, up to three times (least_costs_at_most): what else a busy machine does slowed one load of
# long buckets tenfold on two processors, where a load that is truly dear stays so.
shapes_load_within() {
  shapes_what=$1 shapes_save=$2
  local factor=$3
  shift 3
  measured_shapes=("$@")
  least_costs_at_most "loading $shapes_what" "$factor" "building them in the game's Lua" shapes_cpu \
    shapes_built shapes_loaded
}
# shapes_built, shapes_loaded: the cost of building the shapes of shapes_load_within in the game's Lua, and of
# saving and loading them, in $shapes_cpu.
shapes_built() {
  local built=''
  step "building $shapes_what in the game"
  for _ in 1 2; do
    ask "(function() local t0 = os.clock() $(shapes_lua "${measured_shapes[@]}") return os.clock() - t0 end)()"
    built=$(lesser "$reply" "$built")
  done
  run_lua "kept = nil collectgarbage()"
  echo "RESULT $shapes_what built by the game's Lua cpu=$built"
  shapes_cpu=$built
}
shapes_loaded() {
  save_and_load "$shapes_what" "$shapes_save" "$(shapes_lua "${measured_shapes[@]}")" "kept.check()" whole bulk ||
    return 1
  shapes_cpu=$load_cpu
}

# made_lua <count> <code or plain>: Lua that puts <count> small tables in kept.made (kept is a table): with
# code, each a table whose __persist gives a load function, which makes a small table; plain, the small
# tables as they are, the same state without the save's code.
made_lua() {
  if [ "$2" = code ]; then
    echo "local mt = {__persist = function(t) local n = t.n return function() return {n = n} end end}
      kept.made = {} for i = 1, $1 do kept.made[i] = setmetatable({n = i}, mt) end"
  else
    echo "kept.made = {} for i = 1, $1 do kept.made[i] = {n = i} end"
  fi
}

# plain_lua <lua>: the least processor time of two runs of plain Lua 5.1 running the Lua in a process of its own.
plain_lua() {
  command -v lua5.1 >/dev/null || abort "no lua5.1 to measure plain Lua with (tools/install-deps.sh installs it)"
  local least='' cpu
  for _ in 1 2; do
    cpu=$(lua5.1 -e "local t0 = os.clock() $1 io.write(os.clock() - t0)")
    least=$(lesser "$cpu" "$least")
  done
  echo "$least"
}

# costs_at_most <what> <cost> <factor> <reference> <what of the reference>: passes when cost <= factor *
# reference (both processor seconds; an empty one, of a refused load, fails).
costs_at_most() {
  if [ -z "$2" ] || [ -z "$4" ]; then
    fail "$1: no cost to compare (a load was refused)"
  elif at_most "$2" "$3" "$4"; then
    pass "$1 costs $(ratio "$2" "$4") times $5 ($2 s against $4 s)"
  else
    fail "$1 costs $(ratio "$2" "$4") times $5 ($2 s against $4 s), more than $3 times"
  fi
}

# least_costs_at_most <what> <factor> <what of the reference> <cost> <reference> <measured>: runs the commands
# <reference> and <measured> (save_and_load calls, each leaving the least cost of its saves in $save_cpu and
# of its loads in $load_cpu; <cost> names which) and passes as costs_at_most does on the least of each. What
# else a busy machine does slows one run more than another: while the cost is over, both are run again, in
# turn, up to three times in all, where a cost that is truly over stays over in every run.
least_costs_at_most() {
  local reference='' measured='' try
  for ((try = 1; try <= 3; try++)); do
    $5 || break
    reference=$(lesser "${!4}" "$reference")
    $6 || break
    measured=$(lesser "${!4}" "$measured")
    at_most "$measured" "$2" "$reference" && break
  done
  costs_at_most "$1" "$measured" "$2" "$reference" "$3"
}

# ---- screenshots, pixels and the mouse ------------------------------------------------------------------

# The last screenshot, as a binary PPM of 8-bit samples: pixels are read straight from its bytes, and every
# image tool reads it.
shot="$work/shot.ppm"
shot_width=0 shot_header=0
shot_deadline=$(deadline shot)
# Takes a screenshot of $window; fails at once when the window has gone (import would then wait for a click
# on the screen instead), and after the deadline when it goes while import reads it.
snap() {
  xwininfo -id "$window" >/dev/null 2>&1 || return 1
  grab
}
# The same without the look for the window first (a held game's window is there).
grab() {
  timeout "$shot_deadline" import -window "$window" -depth 8 "ppm:$shot" 2>/dev/null || return 1
  local magic size maxval
  { read -r magic && read -r size && read -r maxval; } <"$shot" || return 1
  [ "$magic" = P6 ] && [ "$maxval" = 255 ] || return 1
  shot_width=${size%% *}
  shot_header=$((${#magic} + ${#size} + ${#maxval} + 3))
}
# "r g b" of pixel ($1, $2) in the last screenshot; with a count $3, one line for each of that many pixels
# from there rightwards.
pixel() {
  od -An -v -tu1 -w3 -j $((shot_header + ($2 * shot_width + $1) * 3)) -N $((${3:-1} * 3)) "$shot" |
    sed 's/^ *//;s/  */ /g'
}
# is_class <r> <g> <b> <class>: whether the colour belongs to the class.
is_class() {
  case $4 in
    yellow) [ "$1" -gt 200 ] && [ "$2" -gt 170 ] && [ "$3" -lt 160 ] ;;
    red) [ "$1" -gt 140 ] && [ "$2" -lt 90 ] && [ "$3" -lt 70 ] ;;
    green) [ "$2" -gt 140 ] && [ "$1" -lt 130 ] && [ "$3" -lt 170 ] ;;
    magenta) [ "$1" -gt 200 ] && [ "$2" -lt 80 ] && [ "$3" -gt 200 ] ;;
    cyan) [ "$1" -lt 80 ] && [ "$2" -gt 180 ] && [ "$3" -gt 180 ] ;;
    white) [ "$1" -gt 200 ] && [ "$2" -gt 200 ] && [ "$3" -gt 200 ] ;;
    wall) [ "$3" -gt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 100 ] ;;
    floor) [ "$1" -gt 80 ] && [ "$1" -lt 140 ] && [ "$3" -lt 80 ] && [ "$1" -gt "$3" ] ;;
    # the sample hall's hint_back_color: red 60, green 20, blue 80
    hint) [ "$1" -ge 48 ] && [ "$1" -le 72 ] && [ "$2" -ge 8 ] && [ "$2" -le 32 ] && [ "$3" -ge 68 ] && [ "$3" -le 92 ] ;;
    # the sample HUD's button (red 200, green 110, blue 40) and its hint_back_color (red 20, green 90, blue 40)
    orange) [ "$1" -gt 170 ] && [ "$2" -gt 85 ] && [ "$2" -lt 150 ] && [ "$3" -lt 80 ] ;;
    guihint) [ "$1" -ge 8 ] && [ "$1" -le 32 ] && [ "$2" -ge 78 ] && [ "$2" -le 102 ] && [ "$3" -ge 28 ] && [ "$3" -le 52 ] ;;
    # the light mask's darkness (clear colour 0;0;10 at alpha 235 over the hall)
    dark) [ "$1" -lt 40 ] && [ "$2" -lt 40 ] && [ "$3" -lt 50 ] ;;
    # the sample's main menu (red 24, green 28, blue 52)
    menu) [ "$1" -ge 16 ] && [ "$1" -le 32 ] && [ "$2" -ge 20 ] && [ "$2" -le 36 ] && [ "$3" -ge 44 ] && [ "$3" -le 60 ] ;;
    # the backdrops of the sample's loader screens "loading" (red 30, green 20, blue 40) and "restoring" (red
    # 20, green 50, blue 50)
    loading) [ "$1" -ge 22 ] && [ "$1" -le 38 ] && [ "$2" -ge 12 ] && [ "$2" -le 28 ] && [ "$3" -ge 32 ] && [ "$3" -le 48 ] ;;
    restoring) [ "$1" -ge 12 ] && [ "$1" -le 28 ] && [ "$2" -ge 42 ] && [ "$2" -le 58 ] && [ "$3" -ge 42 ] && [ "$3" -le 58 ] ;;
    # the stone of the sample's cellar (red 140, green 60, blue 120)
    cellar) [ "$1" -ge 120 ] && [ "$1" -le 160 ] && [ "$2" -ge 40 ] && [ "$2" -le 80 ] && [ "$3" -ge 100 ] && [ "$3" -le 140 ] ;;
    # the skies of the sample's day and night paintings
    day) [ "$3" -gt 200 ] && [ "$2" -gt 150 ] && [ "$1" -gt 90 ] && [ "$1" -lt 160 ] ;;
    night) [ "$3" -lt 110 ] && [ "$3" -gt "$1" ] && [ "$1" -lt 60 ] && [ "$2" -lt 70 ] ;;
    *) return 1 ;;
  esac
}
# Whether pixel ($1, $2) of the last screenshot has the colour class $3.
is_at() {
  local rgb
  rgb=$(pixel "$1" "$2") || return 1
  # shellcheck disable=SC2086
  is_class $rgb "$3"
}
# Whether pixel ($1, $2) has the colour class $3 in a fresh screenshot.
looks() { snap && is_at "$@"; }
# Whether a pixel of the colour class $3 lies within 2 pixels of ($1, $2) in the last screenshot: lines one
# pixel wide may fall on either side of the exact point.
near() {
  local rgb row
  for ((row = $2 - 2; row <= $2 + 2; row++)); do
    while read -r rgb; do
      # shellcheck disable=SC2086
      is_class $rgb "$3" && return 0
    done < <(pixel $(($1 - 2)) "$row" 5)
  done
  return 1
}
# differing <image> <image> <WxH+X+Y>: the number of pixels of that region that differ between the two.
differing() {
  compare -metric AE -fuzz 2% "$1[$3]" "$2[$3]" null: 2>&1 >/dev/null | cut -d' ' -f1
}
# Keeps the last screenshot for a person to look at after a failure.
keep_shot() {
  [ -f "$shot" ] || return 0
  local kept="${TMPDIR:-/tmp}/vellomire-$1-shot.png"
  convert "$shot" "$kept" && echo "   screenshot kept: $kept"
}

# click_at <x> <y>: moves the mouse to window pixel (x, y), lets the game see it there, then presses and
# releases the left button, and parks the mouse. A press goes to what was under the mouse at the last hover
# step, and a frame runs its hover step before it takes new events: after the move, one frame takes the
# motion and the next one's hover step sees it. Four frames (one to spare) are waited for on the frame
# probe. The move away comes after the press and release, so the click is still taken where it was made.
click_at() {
  xdotool mousemove --window "$window" "$1" "$2"
  wait_frames 4
  xdotool click 1
  park_mouse
}

# park_mouse: the mouse to the window's top-left corner. The game draws its cursor at the mouse; there it
# covers no spot a check looks at.
park_mouse() { xdotool mousemove --window "$window" 1 1; }

# wait_hall [<x> <y> <class>]: waits until the sample's hall shows in $window, told by its lamp being lit or
# by the spot given having its colour class; aborts, keeping the screenshot, when it does not.
wait_hall() {
  local x=${1:-212} y=${2:-264} class=${3:-yellow}
  step "waiting for the hall's first frame"
  poll_running "$game" frame looks "$x" "$y" "$class" && return 0
  keep_shot "$game_name"
  abort "the sample's hall did not show: ($x, $y) is $(pixel "$x" "$y"), not $class; $(errors_of "$game_name")"
}

# ---- a window manager -----------------------------------------------------------------------------------

# Whether a window manager runs on the X server: it names a window of its own on the root window
# (_NET_SUPPORTING_WM_CHECK), which names itself again while it lives; one killed leaves the root's name
# stale.
window_manager_running() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*') || return 1
  xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$check"
}

# start_window_manager: openbox on the private X server until the scenario ends, its files in
# $work/wm (never the user's own); waits until it has taken the screen.
start_window_manager() {
  mkdir -p "$work/wm"
  HOME="$work/wm" XDG_CONFIG_HOME="$work/wm" XDG_CACHE_HOME="$work/wm" XDG_DATA_HOME="$work/wm" \
    openbox --sm-disable >"$work/wm.log" 2>&1 &
  local wm=$!
  # Killed at the scenario's end like the games, without the shell's word about it.
  disown "$wm"
  end_with_scenario "$wm"
  step "waiting for the window manager"
  # The X server's own deadline: a window manager starting is part of setting the screen up.
  poll_running "$wm" xserver window_manager_running ||
    abort "the window manager did not start: $(tail -n 5 "$work/wm.log")"
}

# ---- the window's place and the picture in it -----------------------------------------------------------

# The window's place and size on the screen, "x y width height", as the X server has them.
geometry() {
  xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { if (w == "") exit 1; print x, y, w, h }'
}
# shellcheck disable=SC2053
has_geometry() { [[ "$(geometry)" == $1 ]]; }

# The rectangle the game draws its 1024 x 768 picture in, "x y width height" in window pixels, for the
# window's size: the whole window, or 4:3 in its middle when the window is wider than 1.4.
rect=
measure() {
  local size
  size=$(geometry) || return 1
  # shellcheck disable=SC2086
  set -- $size
  rect=$(awk -v w="$3" -v h="$4" 'BEGIN { if (w / h > 1.4) { pw = int(h * 1024 / 768 + 0.5); print int((w - pw) / 2), 0, pw, h }
                                         else print 0, 0, w, h }')
}
# at <x> <y> [<dx> <dy>]: the window pixel of the picture's point (x, y) moved by (dx, dy) picture pixels.
at() {
  awk -v x="$1" -v y="$2" -v dx="${3:-0}" -v dy="${4:-0}" -v r="$rect" \
    'BEGIN { split(r, p, " "); printf "%d %d\n", p[1] + (x + dx) * p[3] / 1024, p[2] + (y + dy) * p[4] / 768 }'
}

# switch_to <what> <geometry>: Shift+M in the window; waits until the window has the geometry, then
# measures the picture in it. The geometry is kept in switched_to.
switched_to=
switch_to() {
  step "switching to $1 with Shift+M"
  switched_to=$2
  xdotool windowfocus "$window"
  xdotool key shift+m
  poll_running "$game" frame has_geometry "$2" && measure ||
    abort "Shift+M: the window is at $(geometry), not $2: $(errors_of "$game_name")"
}
