#!/usr/bin/env bash
# The script API against arbitrary arguments: in the sample's level, api_fuzz.lua calls every entry of the
# engine's script tables (found at run time in the game's Lua state) with argument lists drawn from a fixed
# seed, a batch each frame: nil, booleans, odd numbers, empty, long and odd strings, tables, functions, the
# IDs of real objects and the sample's names and paths. A call may raise a Lua error and nothing else: the
# game survives every call, the sanitizers report nothing, and it still ends in order when its window is
# closed. VELLOMIRE_FUZZ_SEED and VELLOMIRE_FUZZ_CALLS try other draws (VELLOMIRE_FUZZ_SKIP, entries
# separated by commas, leaves some out); the log of the calls (kept at
# VELLOMIRE_FUZZ_LOG when that is set, with the game's stderr beside it after a failure) names the call
# that ended the game.
source "$(dirname "$0")/lib.sh"

seed=${VELLOMIRE_FUZZ_SEED:-20240611}
calls=${VELLOMIRE_FUZZ_CALLS:-5000}
skip=${VELLOMIRE_FUZZ_SKIP:-}
fuzz_log="${VELLOMIRE_FUZZ_LOG:-$work/fuzz.log}"

fuzz_done() { grep -aq '^done ' "$fuzz_log" 2>/dev/null; }
sanitizer_reports() { grep -a -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/sample.err"; }
# The call the game was in when it ended, and its last words: the head of a sanitizer's report, or the
# last lines it wrote.
last_call() {
  echo "   seed $seed, last $(grep -a -E '^(call|frame after) ' "$fuzz_log" 2>/dev/null | tail -n 1)"
  [ -n "${VELLOMIRE_FUZZ_LOG:-}" ] && cp "$work/sample.err" "$fuzz_log.err"
  if sanitizer_reports >/dev/null; then
    grep -a -m 1 -A 40 -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/sample.err"
  else
    errors_of sample
  fi
}

fuzz() {
  use_sample
  rm -f "$fuzz_log"
  local application="$work/sample/Assets/Application/Application.xml"
  {
    echo "FuzzSettings = { log = '$fuzz_log', seed = $seed, calls = $calls, perFrame = 25, skip = ',$skip,' }"
    cat "$program_dir/api_fuzz.lua"
  } >"$work/sample/Assets/Application/Scripts/fuzz.lua"
  sed -i 's|<SCRIPT name="game.lua"/>|&<SCRIPT name="fuzz.lua"/>|;s|on_update="|&FuzzStep() |' "$application"
  grep -q 'FuzzStep' "$application" && grep -q 'fuzz.lua' "$application" ||
    abort "the fuzz could not be added to the sample's application file"
  # utility.openLink reaches a stand-in for the desktop's opener: no browser starts.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"

  start_game sample env "PATH=$work/bin:$PATH"
  wait_window "$game" sample
  step "fuzzing ($calls calls, seed $seed)"
  poll_running "$game" fuzz fuzz_done
  case $? in
    0) pass "the game survived $calls calls with seed $seed" ;;
    2) abort "the game ended during the fuzz: $(last_call)" ;;
    *) abort "the fuzz did not end in $(deadline fuzz) s: $(last_call)" ;;
  esac
  grep -aq '^tables 34, ' "$fuzz_log" && pass "the fuzz found the 34 script tables: $(grep -a '^tables ' "$fuzz_log")" ||
    fail "the script tables found: $(grep -a '^tables ' "$fuzz_log")"
  # The fuzz reaches the objects: a good part of the drawn calls (after the probe of argument counts and
  # IDs) run without an error.
  local ran
  ran=$(awk '/^probed /{drawn = 1} drawn && /^  ok$/{ok++} END{print ok + 0}' "$fuzz_log")
  [ "$ran" -ge $((calls / 5)) ] && pass "$ran of the $calls drawn calls ran without an error" ||
    fail "only $ran of the $calls drawn calls ran without an error: the fuzz reaches too few objects"
  grep -a '^slow ' "$fuzz_log"

  step "closing the window"
  close_window "$window"
  wait_exit "$game"
  [ "$status" = 0 ] && pass "the fuzzed game ends in order" || fail "after the fuzz: status $status: $(last_call)"
  local reports
  reports=$(sanitizer_reports)
  [ -z "$reports" ] && pass "no sanitizer report" || fail "sanitizer reports: $reports $(last_call)"
}

scenario "the script API fuzzed" fuzz
finish
