#!/usr/bin/env bash
# What a load spends, counted for the whole state on the release build: states whose tables share long keys,
# each of which the game's Lua builds in under two seconds, load back whole at about what that build costs;
# strings a save crafted into one Lua hash are refused before any is made, at no more than a plain load of the
# same size, and the game plays on; long strings of one hash that the game made load at about what plain Lua
# pays to make them; keys crafted to splice Lua's chains through pairs whose value is nil load
# at the cost of the same keys all true.
source "$(dirname "$0")/../lib.sh"

frame="'Assets/Textures/Characters/Hero/Animations/Walk/Frames/frame_' .. string.format('%06d', i) .. '.png'"
line="string.format('localisation.strings.dialogue.chapter_%02d.scene_%02d.speaker_narrator.line_%04d.text', math.floor(i / 1000000), math.floor(i / 10000) % 100, i % 10000)"
# Each "<save>|<what>|<shape>|...", a shape as shapes_lua takes it: tables keyed by the same strings, which Lua
# makes once for the whole state and the tables' chains share.
states=(
  "six_frames|six tables of the same 26,250 frame paths$(for t in 1 2 3 4 5 6; do echo -n "|frames_$t 26250 natural $frame"; done)"
  "two_frames|two tables of the same 45,000 frame paths|frames_1 45000 natural $frame|frames_2 45000 natural $frame"
  "frames_names|26,250 frame paths and 26,250 names after a counter|frames 26250 natural $frame|names 26250 natural i .. string.rep('s', 200)"
  "four_lines|four tables of the same 32,500 localisation keys$(for t in 1 2 3 4; do echo -n "|lines_$t 32500 natural $line"; done)"
)

# Each state saved by the game and loaded back whole, every table with its keys and values, its load (the
# check's and the game's) at about what the game's Lua takes to build it (measured in the same run, in turn
# with the load: shapes_load_within). The load's count of such states was once past its bound: the game
# refused to save them.
whole_states() {
  start_measured_game
  local state name what shapes
  for state in "${states[@]}"; do
    IFS='|' read -r name what shapes <<<"$state"
    IFS='|' read -r -a shapes <<<"$shapes"
    shapes_load_within "$what" "$name" 4 "${shapes[@]}"
  done
}

# Strings of 16,384 bytes, cheap to make and of distinct hashes: the digits of i 513 bytes apart, at bytes Lua's
# hash reads (every 513th from the end).
long_string="string.rep('a', 993) .. string.format('%05d', i):gsub('.', '%0' .. string.rep('a', 512)) ..
  string.rep('a', 12826)"

# 3,000 strings of 16,384 bytes, a table's values or its keys, edited into strings of one hash that agree
# almost to their end, which Lua would compare with each other along their whole length (some 74 GB): each
# load is refused by the game's own count of the blob, naming the table, before any string is made and without
# a check process (whose loader would refuse it for the same count), at no more than the game and its check
# take to load the strings as the game made them (measured in the same run): both read and scan the 49 MB,
# and the load then makes them (0.41 to 0.77 times measured, busy or not; a check process for it made that 1
# to 1.38 times, and a refusal twice as slow costs 1.1 times or more). The game is as it was.
one_hash() {
  start_measured_game
  local save made plain=
  step "saving 3,000 strings of 16,384 bytes"
  for save in plain one_hash_values one_hash_keys; do
    made="text[i] = s(i)"
    [ "$save" = one_hash_keys ] && made="text[s(i)] = true"
    run_lua "local function s(i) return $long_string end text = {} for i = 1, 3000 do $made end marker = 'saved'"
    measure_save "$save" bulk
    saved_game "$save" || abort "no save: $(errors_of "$game_name")"
  done
  for save in one_hash_values one_hash_keys; do
    python3 "$program_dir/savefile.py" "$(find "$work/data" -name "$save.sav" | head -n 1)" one-hash-strings text ||
      abort "the save could not be edited"
  done
  load_plain
  ask "#text == 3000 and text[3000] == (function(i) return $long_string end)(3000)"
  [ "$reply" = true ] && pass "the plain strings load" || fail "the plain strings load as $reply"
  for save in one_hash_values one_hash_keys; do
    refuse_one_hash "$save"
  done
}
# load_plain: loads the strings as the game made them; $plain is the least cost of their loads so far.
load_plain() {
  run_lua "text = nil collectgarbage()"
  measure_load plain bulk
  echo "RESULT 3,000 strings of 16,384 bytes size=$(save_size plain) load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
  [ "$cost_outcome" = loaded ] || abort "the plain strings are refused: $(refusal_of plain)"
  plain=$(lesser "$cost_cpu" "$plain")
}
# refuse_one_hash <save>: the load of the save of strings of one hash is refused, naming the table, with no
# check process and at no more than $plain; the game plays on. What else a busy machine does slows one load
# more than another: while the refusal costs more, both again, up to three times in all.
refuse_one_hash() {
  local try refused='' refusal checked=0
  for ((try = 1; try <= 3; try++)); do
    ((try == 1)) || load_plain
    run_lua "text = nil collectgarbage() marker = 'running'"
    measure_load "$1" bulk
    echo "RESULT 3,000 strings of one hash ($1) load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
    [ "$cost_outcome" = refused ] || break
    refused=$(lesser "$cost_cpu" "$refused")
    at_most "$cost_check" 0 0 || checked=$cost_check
    at_most "$refused" 1 "$plain" && break
  done
  [ "$checked" = 0 ] && pass "$1 is refused without a check process" ||
    fail "$1 is refused after a check process ($checked s of processor time)"
  refusal=$(refusal_of "$1")
  [ "$cost_outcome" = refused ] &&
    [[ $refusal == *"Error loading state from \"$1.sav\": its script state holds strings that would take too long to make, at text"*"; nothing was changed" ]] &&
    pass "$1 is refused at ${refusal##*make, at }" || fail "$1: $cost_outcome $refusal"
  costs_at_most "refusing $1" "${refused:-$cost_cpu}" 1 "$plain" "loading the plain strings"
  ask "marker"
  [ "$reply" = running ] && pass "the game plays on as it was" || fail "marker is $reply"
}

# Pairs whose value is nil: 400 tables of 1,982 number keys (2,048 nodes), edited (savefile.py spliced-keys) into
# keys that Lua, set with their nil values, would chain through the nodes of those values, each layer of 7 keys
# walking the chains of all the layers before; and the same keys all true. The loader sets no pair whose value
# is nil: the tables hold their other keys, and load at about the cost of the keys all true (with the nil values
# set, several times as much).
spliced() {
  start_measured_game
  local per_layer=5 keys=1982 save
  # A first key, then layers of a key of nil value and 1 + per_layer keys, while they fit.
  local held=$((keys - (keys - 1) / (2 + per_layer)))
  step "saving 400 tables of $keys number keys"
  run_lua "spliced = {} for t = 1, 400 do local x = {} for i = 1, $keys do x[i + 0.5] = true end spliced[t] = x end"
  for save in spliced_nil spliced_true; do
    measure_save "$save"
    saved_game "$save" || abort "no save: $(errors_of "$game_name")"
  done
  python3 "$program_dir/savefile.py" "$(find "$work/data" -name spliced_nil.sav | head -n 1)" spliced-keys spliced \
    "$per_layer" && python3 "$program_dir/savefile.py" "$(find "$work/data" -name spliced_true.sav | head -n 1)" \
    spliced-keys spliced "$per_layer" all-true || abort "the saves could not be edited"
  run_lua "spliced = nil collectgarbage()"
  local try nil_cpu='' true_cpu=''
  # What else a busy machine does slows one load more than another: both again, up to three times in all.
  for ((try = 1; try <= 3; try++)); do
    load_spliced spliced_true "$keys"
    true_cpu=$(lesser "$cost_cpu" "$true_cpu")
    load_spliced spliced_nil "$held"
    nil_cpu=$(lesser "$cost_cpu" "$nil_cpu")
    at_most "$nil_cpu" 1.3 "$true_cpu" && break
  done
  costs_at_most "loading the keys with their nil values" "$nil_cpu" 1.3 "$true_cpu" "loading them all true"
}

# load_spliced <save> <keys>: loads the save; each of its 400 tables must hold that many keys, all true.
load_spliced() {
  measure_load "$1"
  echo "RESULT 400 tables of spliced keys ($1) load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
  [ "$cost_outcome" = loaded ] || abort "$1 is refused: $(refusal_of "$1")"
  ask "(function() for t = 1, 400 do local n = 0
    for _, v in pairs(spliced[t]) do if v ~= true then return 'a value is not true' end n = n + 1 end
    if n ~= $2 then return 'table ' .. t .. ' holds ' .. n .. ' keys' end end return 'whole' end)()"
  [ "$reply" = whole ] && pass "$1: each table holds its $2 keys, all true" || fail "$1: $reply"
}

# Strings of one hash that differ at their start, 30,000 of 4 KB and 24,000 of 8 KB, which Lua walks all of
# whenever it makes one, a page and a line of the processor's caches at each step: saved by the game and
# loaded twice, each load (the check's and the game's, each making them once) within twice what plain Lua 5.1
# takes to make them (in a process of its own, the least of two runs) and 3 s. A state's heap whose sizes lie
# a multiple of 1,024 bytes apart put their first lines into a few sets of the caches: its loads cost three
# and four times plain Lua's.
long_one_hash() {
  start_measured_game
  local sizes count length make plain bound time
  for sizes in "30000 4096" "24000 8192"; do
    read -r count length <<<"$sizes"
    make="local base = string.rep('x', $length - 5) kept = {}
      for i = 1, $count do kept[i] = string.format('%05d', i) .. base end"
    plain=$(plain_lua "$make")
    bound=$(awk -v p="$plain" 'BEGIN { printf "%.3f", 2 * p + 3 }')
    echo "RESULT $count strings of one hash of $length bytes made by plain Lua cpu=$plain"
    step "saving $count strings of one hash of $length bytes"
    run_lua "kept = nil collectgarbage() $make collectgarbage()"
    measure_save "one_hash_$length" bulk
    saved_game "one_hash_$length" || abort "no save of the strings: $(errors_of "$game_name")"
    for time in 1 2; do
      run_lua "kept = nil collectgarbage()"
      measure_load "one_hash_$length" bulk
      echo "RESULT $count strings of one hash of $length bytes size=$(save_size "one_hash_$length") load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall"
      [ "$cost_outcome" = loaded ] || { fail "the strings are refused: $(refusal_of "one_hash_$length")"; break; }
      ask "#kept .. ' ' .. kept[$count]:sub(1, 6)"
      [ "$reply" = "$count $(printf '%05d' "$count")x" ] || fail "the strings load as $reply"
      at_most "$cost_cpu" 1 "$bound" &&
        pass "loading $count strings of one hash of $length bytes costs $cost_cpu s, within twice plain Lua's $plain s and 3 s" ||
        fail "loading $count strings of one hash of $length bytes costs $cost_cpu s, more than twice plain Lua's $plain s and 3 s"
    done
    run_lua "kept = nil collectgarbage()"
  done
}

scenario "whole states that the game's Lua builds in under two seconds" whole_states
scenario "strings of one hash" one_hash
scenario "pairs whose value is nil" spliced
scenario "long strings of one hash" long_one_hash
finish
