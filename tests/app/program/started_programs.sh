#!/usr/bin/env bash
# Programs a script starts (io.popen, os.execute) begin with the signal state a program started without the
# game has: SIGPIPE at its default action and nothing the game set up for itself, so that a pipeline's writer
# ends when its reader has gone instead of writing on for ever while the game waits for it.
source "$(dirname "$0")/lib.sh"

# A command for start_game: every signal at its default action and none blocked, as a desktop starts a
# program; the signal lines of a program that the C library then starts (system) go to the file named by its
# first argument; then an exec of the game.
clean_start='import os, signal, sys
for number in signal.valid_signals():
    if number not in (signal.SIGKILL, signal.SIGSTOP):
        try:
            signal.signal(number, signal.SIG_DFL)
        except OSError:
            pass
signal.pthread_sigmask(signal.SIG_SETMASK, [])
os.system("grep -E \"^Sig(Ign|Blk)\" /proc/self/status >" + sys.argv[1])
os.execv(sys.argv[-1], sys.argv[-1:])'

signal_lines="grep -E '^Sig(Ign|Blk)' /proc/self/status"

# What io.popen and os.execute start ignores and blocks what a program started without the game does; a
# writer whose reader has gone ends by SIGPIPE; a pipeline whose writer never stops on its own ends as soon as
# its reader has its line, and the game's next frame comes.
programs_from_scripts() {
  prepare_game
  start_game code python3 -c "$clean_start" "$work/reference"
  wait_window "$game" code
  local reference
  reference=$(cat "$work/reference")

  step "starting a program with io.popen"
  ask "io.popen([[$signal_lines]]):read('*a')"
  [ "$reply" = "$reference" ] && pass "a program io.popen starts ignores and blocks no signal of the game's" ||
    fail "io.popen: $(echo $reply), without the game: $(echo $reference)"

  step "starting a program with os.execute"
  ask "os.execute([[$signal_lines >'$work/executed']])"
  [ "$(cat "$work/executed" 2>/dev/null)" = "$reference" ] &&
    pass "a program os.execute starts ignores and blocks no signal of the game's" ||
    fail "os.execute: $(echo $(cat "$work/executed")), without the game: $(echo $reference)"

  step "writing to a pipe whose reader has gone"
  ask "io.popen([[bash -c 'yes | head -c 1 >/dev/null; echo \${PIPESTATUS[0]}']]):read('*a')"
  [ "$reply" = 141 ] && pass "yes | head -c 1: yes ends by SIGPIPE" ||
    fail "yes | head -c 1: yes ended with status $reply, not by SIGPIPE (141)"

  # Without SIGPIPE the loop would write on until timeout ends it (status 124), the game standing meanwhile.
  step "reading a pipeline whose writer never stops on its own"
  ask "io.popen([[timeout $(($(deadline script) / 2)) sh -c 'while :; do echo x; done | head -n 1'; echo \$?]]):read('*a')"
  [ "$reply" = $'x\n0' ] && pass "the loop piped to head -n 1 ends once head has its line" ||
    fail "the loop piped to head -n 1: $(echo $reply) (124: it ran until timeout ended it)"
  wait_frames 2
  pass "the game goes on to its next frames"
}

scenario "programs started from scripts" programs_from_scripts
finish
