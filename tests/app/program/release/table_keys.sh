#!/usr/bin/env bash
# Tables of the shapes games fill, on the release build: Unix times, asset paths, long names, negative integers,
# multiples of 1024 and 2^32, grid cells and more, up to a million keys, filled in their natural order or
# shuffled, are saved by the game and load back whole, each key with its value; a table of a million keys loads
# at about what Lua takes to build it in the game, and so do tables of long keys that share Lua's chains. A table
# whose keys a save crafted into one chain of Lua's hash is refused at once, naming
# it, and the game plays on.
source "$(dirname "$0")/../lib.sh"

# Those of a new user's tables that Lua 5.1 hashes into shared chains: consecutive Unix times and times a minute
# apart, asset paths and flags of 32 bytes or more (whose hash skips every other byte), negative integers,
# multiples of 1024 and of 2^32, grid cells x * 65536 + y.
first_shapes=(
  "unix_times 20000 natural 1.7e9 + i"
  "unix_minutes 5000 natural 1.7e9 + 60 * i"
  "asset_paths 1000 natural string.format('Assets/Sprites/Characters/hero_walk_%03d.png', i)"
  "flags 2000 natural string.format('chapter_two_quest_flag_number_%04d', i)"
  "negative 200000 natural -i"
  "multiples_of_1024 200000 natural i * 1024"
  "multiples_of_2_32 200000 natural i * 2^32"
  "grid_cells 20000 natural (i % 141) * 65536 + math.floor(i / 141)"
)
# More of them, larger, and some filled in a shuffled order, where Lua places the keys of a chain apart: each
# a table that plain Lua builds in well under a second.
more_shapes=(
  "unix_minutes_shuffled 200000 shuffled 1.7e9 + 60 * i"
  "millisecond_ticks 200000 natural 1.7e12 + 16 * i"
  "sevenths 200000 natural i / 7"
  "pseudo_random 200000 shuffled (i * 2654435761 % 2^32) / 2^32"
  "asset_paths_many 200000 natural string.format('Assets/Sprites/Characters/hero_walk_%07d.png', i)"
  "asset_paths_shuffled 50000 shuffled string.format('Assets/Sprites/Characters/hero_walk_%07d.png', i)"
  "flags_shuffled 50000 shuffled string.format('chapter_two_quest_flag_number_%06d', i)"
  "long_names 100000 natural string.rep('x', 40) .. i"
  "names 200000 shuffled 'obj' .. i"
  "coordinates 200000 natural (i % 500) .. ',' .. math.floor(i / 500)"
  "mixed 100000 shuffled i % 2 == 0 and i or 'k' .. i"
  "grid_3d 100000 shuffled ((i % 50) * 1024 + math.floor(i / 50) % 50) * 1024 + math.floor(i / 2500)"
  "sparse 100000 natural i % 3 == 0 and i or -i * 4096"
)

shapes() {
  start_measured_game
  save_and_load "the shapes of a new user's tables" first "$(shapes_lua "${first_shapes[@]}")" "kept.check()" whole
  save_and_load "more shapes, larger, some shuffled" more "$(shapes_lua "${more_shapes[@]}")" "kept.check()" whole
}

# A million keys of each of two ordinary shapes, grid cells and names: the load costs about what the game's own
# Lua takes to build the table (measured in the same run, the least of two), not the square of its size.
million() {
  start_measured_game
  local shape name key built
  for shape in "grid_cells (i % 1000) * 65536 + math.floor(i / 1000)" "names 'item_' .. i"; do
    read -r name key <<<"$shape"
    step "building a million $name in the game"
    built=
    for _ in 1 2; do
      ask "(function() local t0 = os.clock() local t = {} for i = 1, 1000000 do t[$key] = i end
        return os.clock() - t0 end)()"
      built=$(lesser "$reply" "$built")
    done
    echo "RESULT a million $name built by the game's Lua cpu=$built"
    save_and_load "a million $name" "million_$name" "$(shapes_lua "$name 1000000 natural $key")" \
      "kept.check()" whole bulk 2 || continue
    costs_at_most "loading a million $name" "$load_cpu" 3 "$built" "building them in the game's Lua"
  done
}

# The number keys of a table edited into one chain at the size the table is made at: refused before a key is
# inserted, naming the table, at a small part of what the game's Lua takes to fill a table of a quarter as many
# keys of one chain (measured in the same run, the least of two: 0.15 to 0.3 times it on a quiet machine, up
# to 0.7 beside the whole test run, whose memory traffic slows the check's start more than Lua's loop); the
# game is as it was.
crafted() {
  start_measured_game
  step "saving a table of 65,536 number keys"
  run_lua "collide = {} for j = 0, 65535 do collide[2^52 + j] = true end marker = 'saved' game.saveState('collide')"
  poll_running "$game" script saved_game collide || abort "no save: $(errors_of "$game_name")"
  python3 "$program_dir/savefile.py" "$(find "$work/data" -name collide.sav | head -n 1)" collide-keys collide ||
    abort "the save could not be edited"
  local filled=
  step "filling a table of 16,384 number keys of one chain in the game"
  for _ in 1 2; do
    ask "(function() local t0 = os.clock() local t = {} for m = 0, 16383 do t[2^52 + m * 16383] = true end
      return os.clock() - t0 end)()"
    filled=$(lesser "$reply" "$filled")
  done
  run_lua "collide = nil marker = 'running'"
  measure_load collide
  echo "RESULT 65,536 number keys of one chain load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall; 16,384 filled by the game's Lua cpu=$filled"
  [ "$cost_outcome" = refused ] &&
    refusal_of collide | grep -qF "Error loading state from \"collide.sav\": its script state holds a table whose keys would take too long to insert, at collide; nothing was changed" &&
    pass "the load is refused, naming the table" || fail "the load: $cost_outcome $(refusal_of collide)"
  costs_at_most "refusing the crafted keys" "$cost_cpu" 1 "$filled" "filling a quarter of them in the game's Lua"
  ask "marker"
  [ "$reply" = running ] && pass "the game plays on as it was" || fail "marker is $reply"
}

# Tables of long keys whose counter lies where Lua's hash of them skips bytes, so that their keys share chains
# and each string is made comparing it with those of its hash: frame paths, names after a counter, asset paths of
# 110 bytes, numbers zero-padded to 64 digits, keys of 160 bytes whose counter the hash skips, each at a size
# that plain Lua builds in under two seconds. All five in one save, whose load they share, load back whole,
# the check's load and the game's each at about what the game's Lua takes to build them (measured in the same
# run, the least of two).
long_shapes=(
  "frames 38000 natural 'Assets/Textures/Characters/Hero/Animations/Walk/Frames/frame_' .. string.format('%06d', i) .. '.png'"
  "skipped_counter 11700 natural 'aaaa' .. string.format('%05d', i) .. string.rep('b', 151)"
  "counted_names 20000 natural i .. string.rep('s', 200)"
  "asset_paths_110 159044 natural 'Assets/Levels/Chapter_02/Locations/Old_Lighthouse/Interior/Second_Floor/Objects/Sprites/Animations/idle_' .. i .. '.png'"
  "padded_64 125000 natural string.format('%064d', i)"
)
long_keys() {
  start_measured_game
  shapes_load_within "the tables of long keys" long_keys 4 "${long_shapes[@]}"
}

# Number keys edited so that, set in the save's order, Lua would move a key of one long chain at each insert (the
# chain's keys first, then keys each landing where its last key but one lies): 11,000 and 200,000, and 16,300
# and a million. The loader sets a table that large chain by chain, where no key moves: they load whole, the
# check's load and the game's at a part of what the game's Lua takes to fill a table of as many keys with a
# chain as long, growing it (0.2 to 0.3 times on a quiet machine, up to 0.55 beside the whole test run; set in
# the save's order, the million took more than the load's time, and 11,000 and 200,000 were refused).
moved() {
  start_measured_game
  local shape chain count filled
  for shape in "11000 211000" "16300 1016300"; do
    read -r chain count <<<"$shape"
    step "saving a table of $count number keys"
    run_lua "moved = {} for i = 1, $count do moved[i + 0.5] = true end marker = 'saved' game.saveState('moved')"
    poll_running "$game" script saved_game moved || abort "no save: $(errors_of "$game_name")"
    python3 "$program_dir/savefile.py" "$(find "$work/data" -name moved.sav | head -n 1)" moved-keys moved "$chain" ||
      abort "the save could not be edited"
    filled=
    # As many keys, the chain's in one chain (their 32-bit halves add up alike) and the others spread.
    for _ in 1 2; do
      ask "(function() local t0 = os.clock() local t = {}
        for m = 0, $chain - 1 do t[2^52 + m * 2^32 + (20000 - m)] = true end
        for i = 1, $count - $chain do t[i + 0.5] = true end
        return os.clock() - t0 end)()"
      filled=$(lesser "$reply" "$filled")
    done
    run_lua "moved = nil collectgarbage() marker = 'running'"
    measure_load moved
    echo "RESULT $chain keys of one chain and $((count - chain)) landing on it load $cost_outcome cpu=$cost_cpu (check $cost_check) wall=$cost_wall; $count keys, $chain of one chain, filled by the game's Lua cpu=$filled"
    [ "$cost_outcome" = loaded ] && pass "the $count keys load" || fail "the load: $cost_outcome $(refusal_of moved)"
    costs_at_most "loading $count keys crafted to be moved" "$cost_cpu" 1 "$filled" \
      "filling as many keys with a chain as long in the game's Lua"
    ask "(function() local n = 0 for _ in pairs(moved) do n = n + 1 end return n end)()"
    [ "$reply" = "$count" ] && pass "the table holds its $count keys" || fail "the table holds $reply keys"
    find "$work/data" -name moved.sav -delete
  done
}

scenario "tables of the shapes games fill" shapes
scenario "a million keys" million
scenario "keys crafted into one chain" crafted
scenario "tables of long keys that share chains" long_keys
scenario "keys crafted to be moved along a chain" moved
finish
