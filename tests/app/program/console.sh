#!/usr/bin/env bash
# The console is only where the game tells what happens: standard output and standard error given to a pipe
# whose reader has gone (the game started as `vellomire 2>&1 | head -n 1`) end nothing, and the game ends and
# saves as usual; each panic and console line of the engine's stays whole and on one line, its control
# characters written as escapes, while a script's print writes its text as given.
source "$(dirname "$0")/lib.sh"

# A command for start_game: stdout and stderr on a pipe that `head -n 1` reads (its line goes to the start's
# .out file), head's process id in the file named by its first argument; then an exec of the game, with
# SIGPIPE's default action as a shell gives it.
piped_to_head='import os, signal, subprocess, sys
reader, writer = os.pipe()
head = subprocess.Popen(["head", "-n", "1"], stdin=reader)
with open(sys.argv[1], "w") as pid:
    pid.write(str(head.pid))
os.close(reader)
os.dup2(writer, 1)
os.dup2(writer, 2)
os.close(writer)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # as a shell starts it; Python ignores it
os.execv(sys.argv[-1], sys.argv[-1:])'

# Whether head has ended: gone, or a zombie its parent (the game, which it became the child of) leaves.
head_ended() {
  local pid stat
  pid=$(cat "$work/head.pid" 2>/dev/null) && [ -n "$pid" ] || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

# Once head has taken its line and gone, a print and then a panic go to the pipe; the game goes on to the
# next frame, and ends and writes the players' list when its window is closed.
closed_pipe() {
  make_game piped ""
  local assets="$work/piped/Assets" list="$work/data/Pellorin/Profiles/profiles.bin"
  sed -i 's|<APPLICATION |<APPLICATION on_update="Speak()" |' "$assets/Application/Application.xml"
  cat >>"$assets/Application/Scripts/first.lua" <<LUA
-- Once the file "speak" is there: a print and a panic, both to the closed pipe; the log tells how far the
-- game got.
local spoken, after = false, false
function Speak()
  if spoken then
    if not after then
      after = true
      $(write "next frame")
    end
    return
  end
  local f = io.open('$work/speak')
  if not f then return end
  f:close()
  spoken = true
  print('printed after the reader has gone')
  $(write printed)
  error('an error after the reader has gone')
end
LUA
  rm -f "$list" "$work/speak"
  start_game piped python3 -c "$piped_to_head" "$work/head.pid"
  wait_line "$game" piped "$log" load load "on_load"
  step "waiting for head to end"
  poll_running "$game" script head_ended || abort "head did not end: $(cat "$work/piped.out")"
  [ "$(cat "$work/piped.out")" = "File system source added" ] && pass "head took the game's first line" ||
    fail "head's output: $(cat "$work/piped.out")"
  : >"$work/speak"
  wait_line "$game" piped "$log" printed script "the print after the reader has gone"
  wait_line "$game" piped "$log" "next frame" script "the frame after the panic"
  pass "a print and a panic to a pipe whose reader has gone end nothing"
  step "looking for the window"
  poll find find_window "$game" || abort "no window of the game"
  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && has_line "$log" finish && pass "the game ends in order, on_finish run, status 0" ||
    fail "the end: status $status, log: $(tr '\n' ' ' <"$log")"
  [ -f "$list" ] && pass "the players' list is written at the end" || fail "no $list"
}

# Whether a panic's line on stderr has exactly the text $1 after its caption.
panic_text() { sed -nE 's/^\[Panic[^]]*\] //p' "$work/whole.err" | grep -qxF -- "$1"; }

# A panic's text holding escape sequences and a NUL, a save's name holding a line feed in a panic, and a
# console line naming a file with an escape sequence and a line feed: each is one whole line, every control
# character written as an escape ("\x1B", "\x00", "\n").
whole_lines() {
  make_game whole ""
  sed -i "s|on_load=\"|on_load=\"utility.openLink('/odd\\\\27[2Jname\\\\n') profile.create('P') profile.setCurrent('P') game.loadState('odd\\\\nsave') error('before \\\\27[31mred\\\\27[0m\\\\0after') |" \
    "$work/whole/Assets/Application/Application.xml"
  start_game whole
  wait_window "$game" whole
  step "waiting for the panics"
  poll_running "$game" script grep -qF "save.sav" "$work/whole.err" || abort "no panic of the save: $(errors_of whole)"
  local expected
  for expected in 'Application/Application.xml on_load:1: before \x1B[31mred\x1B[0m\x00after' \
    'Error loading state from file "odd\nsave.sav": no such file'; do
    panic_text "$expected" && pass "a panic is one whole line: $expected" ||
      fail "no panic \"$expected\": $(cat -A "$work/whole.err")"
  done
  ! grep -q $'\x1b' "$work/whole.err" "$work/whole.out" && pass "no escape byte reaches the console" ||
    fail "raw escape bytes: $(cat -A "$work/whole.err" "$work/whole.out")"
  grep -qxF -- 'utility.openLink: refused the file name "/odd\x1B[2Jname\n"' "$work/whole.out" &&
    pass "a console line naming a file with an escape sequence and a line feed is one whole line" ||
    fail "the console: $(cat -A "$work/whole.out")"
}

# A script's print is Lua's own, between the engine's lines: its escape sequence reaches the console as it is,
# its line feed starts a new line and its NUL ends the text.
printed_as_given() {
  make_game printed ""
  sed -i "s|on_load=\"|on_load=\"print('a\\\\0b') print('red \\\\27[31mtext') print('one\\\\ntwo') |" \
    "$work/printed/Assets/Application/Application.xml"
  start_game printed
  wait_line "$game" printed "$log" load load "on_load"
  [ "$(grep -A 3 -xF a "$work/printed.out")" = "$(printf 'a\nred \033[31mtext\none\ntwo')" ] &&
    pass "a script's print is written as given" || fail "the console: $(cat -A "$work/printed.out")"
}

scenario "a console whose reader has gone" closed_pipe
scenario "a script's print" printed_as_given
scenario "whole lines" whole_lines
finish
