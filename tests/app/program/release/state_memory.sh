#!/usr/bin/env bash
# The memory of the script state on the release build: what the state frees serves later values of any size,
# and values made right after a large drop as fast as plain Lua makes them; a lack of memory that the scripts
# recover from leaves the game working, its saves and loads too; scripts that make and drop strings run at
# plain Lua's pace round after round; and the program's malloc and operator new stay the C and C++ libraries'
# (the library the states' heaps come from defines them too).
source "$(dirname "$0")/../lib.sh"

# strings_of_block <bytes> <MB>: Lua that makes <MB> MB of strings whose blocks take <bytes> each (Lua's 24-byte
# header and closing zero, then the text), of hashes of their own (the text repeats a counter of p digits, p
# prime to the step at which Lua's hash reads it), and drops them.
strings_of_block() {
  echo "local L = $1 - 25 local step = math.floor(L / 32) + 1 local p = step % 7 == 0 and 11 or 7
    local format = '%0' .. p .. 'd' local t = {}
    for i = 1, math.floor($2 * 2^20 / $1) do t[i] = string.rep(string.format(format, i), math.ceil(L / p)):sub(1, L) end
    t = nil collectgarbage() collectgarbage()"
}

# Strings of every block size (16-byte steps up to 256 bytes, then four sizes a doubling up to 16 KB, on both
# sides of the size past which the state's heap hands blocks to the program's) made and dropped in turn, 25 MB
# of each: the game's memory stays within 200 MB of where the first size left it, where a heap that kept what
# each size freed for that size grew by the 25 MB of each, a gigabyte in all.
sizes_in_turn() {
  start_measured_game
  local size sizes='' first='' most=0 rss
  for size in $(seq 32 16 256) 320 384 448 512 640 768 896 1024 1280 1536 1792 2048 2560 3072 3584 4096 5120 \
    6144 7168 8192 10240 12288 14336 16384; do
    step "making and dropping strings of $size bytes"
    ask "(function() $(strings_of_block "$size" 25) return collectgarbage('count') end)()"
    rss=$(status_field VmRSS)
    first=${first:-$rss}
    most=$((rss > most ? rss : most))
    sizes+=" $size:$((rss / 1024))"
  done
  echo "RESULT resident MB after each size:$sizes"
  [ "$most" -le $((first + 200 * 1024)) ] &&
    pass "strings of every size made and dropped in turn leave the game within $(((most - first) / 1024)) MB of the first" ||
    fail "strings of every size made and dropped in turn grow the game from $((first / 1024)) to $((most / 1024)) MB"
  items_rounds
}

# A million strings made and dropped, six rounds in the game's Lua, and as many in plain Lua 5.1 in a process of
# its own: the game's last two rounds cost at most 1.3 times plain Lua's (0.7 to 0.9 times measured, in the
# game's main thread's processor time), where a heap that kept each size's freed blocks for that size slowed
# round after round to twice its first.
items_rounds() {
  write_thread_probe
  command -v lua5.1 >/dev/null || abort "no lua5.1 to measure plain Lua with (tools/install-deps.sh installs it)"
  local make="for i = 1, 1000000 do local s = 'item' .. i .. ':' .. (i * 3) end collectgarbage()"
  local try plain='' ours='' rounds
  for ((try = 1; try <= 3; try++)); do
    step "making and dropping a million strings in plain Lua"
    rounds=$(lua5.1 -e "for r = 1, 6 do local t0 = os.clock() $make io.write(os.clock() - t0, ' ') end")
    echo "RESULT plain Lua's rounds: $rounds"
    plain=$(lesser "$(lesser "$(echo "$rounds" | cut -d' ' -f5)" "$(echo "$rounds" | cut -d' ' -f6)")" "$plain")
    step "making and dropping a million strings in the game"
    ask "(function() local probe, out = dofile('$thread_lua'), {}
      for r = 1, 6 do local t0 = probe.seconds() $make out[r] = probe.seconds() - t0 end
      return table.concat(out, ' ') end)()"
    echo "RESULT the game's rounds: $reply"
    ours=$(lesser "$(lesser "$(echo "$reply" | cut -d' ' -f5)" "$(echo "$reply" | cut -d' ' -f6)")" "$ours")
    at_most "$ours" 1.3 "$plain" && break
  done
  costs_at_most "the game's fifth and sixth rounds of a million strings" "$ours" 1.3 "$plain" "plain Lua's"
}

# After a drop of 3 million small tables, scripts that make many small values run at plain Lua's pace: 2
# million tables, a million closures and strings of 16 bytes to 8 KB, each timed after the drop in the game and
# in plain Lua 5.1 (the C library's heap) in turn, the least of up to three rounds compared. The pages the drop
# freed serve what is made next: a heap that handed them back to the system at once made the next values fault
# them in again, page by page, and ran these 2 to 5 times slower.
after_a_drop() {
  start_measured_game
  write_thread_probe
  command -v lua5.1 >/dev/null || abort "no lua5.1 to measure plain Lua with (tools/install-deps.sh installs it)"
  local drop="local t = {} for i = 1, 3000000 do t[i] = {i} end t = nil collectgarbage() collectgarbage()"
  local tables="local t = {} for i = 1, 2000000 do t[i] = {i, i + 1} end t = nil collectgarbage()"
  local closures="local t = {} for i = 1, 1000000 do local u = i t[i] = function() return u end end
    t = nil collectgarbage()"
  local strings="for r = 1, 3 do local t, n = {}, 0 for s = 4, 13 do for i = 1, 2^20 / 2^s do n = n + 1
    t[n] = string.rep('x', 2^s - 8) .. i end end t = nil collectgarbage() end"
  local timed="local out = {} for _, code in ipairs({[[$tables]], [[$closures]], [[$strings]]}) do
    local run = loadstring(code) local t0 = clock() run() out[#out + 1] = clock() - t0 end"
  # Measured: tables 1.0 to 1.6 times (the state's heap pays a little more than the C library's for pages it
  # reuses), closures 0.9 to 1.5, strings 0.6 to 1.4; the heap that handed pages back at once, 3 to 5 times for
  # tables and closures and 1.7 to 1.9 for strings.
  local bounds=(2 2 1.5)
  local try i plain=() ours=() rounds
  for ((try = 1; try <= 3; try++)); do
    step "making values after a drop in plain Lua"
    rounds=$(lua5.1 -e "local clock = os.clock $drop $timed io.write(table.concat(out, ' '))")
    echo "RESULT plain Lua after a drop (tables, closures, strings): $rounds"
    read -ra measured <<<"$rounds"
    for i in 0 1 2; do plain[i]=$(lesser "${measured[i]}" "${plain[i]:-}"); done
    step "making values after a drop in the game"
    ask "(function() local clock = dofile('$thread_lua').seconds $drop $timed return table.concat(out, ' ') end)()"
    echo "RESULT the game after a drop (tables, closures, strings): $reply"
    read -ra measured <<<"$reply"
    for i in 0 1 2; do ours[i]=$(lesser "${measured[i]}" "${ours[i]:-}"); done
    at_most "${ours[0]}" "${bounds[0]}" "${plain[0]}" && at_most "${ours[1]}" "${bounds[1]}" "${plain[1]}" &&
      at_most "${ours[2]}" "${bounds[2]}" "${plain[2]}" && break
  done
  local names=("2 million tables" "a million closures" "strings of 16 bytes to 8 KB")
  for i in 0 1 2; do
    costs_at_most "making ${names[i]} after a drop" "${ours[i]}" "${bounds[i]}" "${plain[i]}" "plain Lua's"
  done
}

# 3 million small tables dropped go back to the system within seconds, the game running: pages that stayed
# free past the heap's purge delay are handed back (a heap that kept them kept 350 MB).
resident_at_most() { [ "$(status_field VmRSS)" -le "$1" ]; }
drop_gives_back() {
  start_measured_game
  local start made
  start=$(status_field VmRSS)
  ask "(function() T = {} for i = 1, 3000000 do T[i] = {i} end return #T end)()"
  made=$(status_field VmRSS)
  run_lua "T = nil collectgarbage() collectgarbage()"
  step "waiting for the dropped tables' pages to go back"
  poll_running "$game" script resident_at_most $(((start + made) / 2)) &&
    pass "3 million dropped tables go back to the system ($(((made - start) / 1024)) MB made, $((($(status_field VmRSS) - start) / 1024)) MB left)" ||
    fail "3 million dropped tables stay: $((start / 1024)) MB at the start, $((made / 1024)) MB made, $(($(status_field VmRSS) / 1024)) MB now"
}

# The game, its address space held to a gigabyte beyond what it takes once started, builds small tables until
# its memory runs out, and drops them: their pages go back to the system, strings of another size are made, the
# game's scripts run on, and a save and its load work (a heap that kept each size's freed blocks for that size
# failed every script from then on, and one that kept the pages' addresses failed the save).
lack_of_memory() {
  start_measured_game
  local size resident
  size=$(status_field VmSize) resident=$(status_field VmRSS)
  prlimit --pid "$game" --as=$(((size + 1024 * 1024) * 1024)) || abort "the game's address space cannot be limited"
  step "building small tables until memory runs out"
  ask "(function() local ok, err = pcall(function() for i = 1, 1e9 do hog = {hog, i} end end)
    local n = hog and hog[2] or 0 hog = nil collectgarbage() collectgarbage()
    return tostring(ok) .. ' ' .. tostring(err) .. ' ' .. n end)()"
  echo "RESULT the tables: $reply"
  [[ "$reply" == "false not enough memory "* ]] || abort "the tables did not run out of memory: $reply"
  step "waiting for the dropped tables' memory to go back"
  poll_running "$game" script resident_at_most $((resident + 200 * 1024)) &&
    pass "the tables' memory goes back to the system once they are dropped" ||
    fail "the game holds $(($(status_field VmRSS) / 1024)) MB once the tables are dropped, $((resident / 1024)) MB before"
  ask "(function() local ok, err = pcall(function() kept = {} for i = 1, 20 * 1024 do
    kept[i] = string.rep(string.format('%07d', i), 146) end end) return tostring(ok) .. ' ' .. tostring(err) end)()"
  [ "$reply" = "true nil" ] && pass "20 MB of strings are made after the lack of memory" ||
    fail "no strings after the lack of memory: $reply"
  ask "#kept"
  [ "$reply" = 20480 ] && pass "a script runs in a later frame" || fail "a later script gives $reply"
  measure_save after bulk
  saved_game after && pass "the game saves" || abort "no save after the lack of memory: $(errors_of "$game_name")"
  run_lua "kept = nil collectgarbage()"
  measure_load after bulk
  [ "$cost_outcome" = loaded ] || abort "the save is not loaded: $(refusal_of after)"
  ask "#kept .. ' ' .. kept[20480]:sub(1, 7)"
  [ "$reply" = "20480 0020480" ] && pass "the save loads" || fail "the save loads as $reply"
}

# The program's own allocations, the drawing's among them, go to the C library's malloc, and its C++ objects to
# the C++ library's operator new and delete: the library the states' heaps come from defines them all, and
# stands for none of them.
libc_malloc() {
  prepare_game
  start_game code env LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/bindings"
  wait_window "$game" code
  local bound
  bound=$(cat "$work"/bindings.* 2>/dev/null | grep -c "symbol \`malloc'")
  [ "$bound" -gt 0 ] || abort "no binding of malloc was told"
  grep -h "symbol \`malloc'" "$work"/bindings.* | grep -q -v "to /.*libc\.so" &&
    fail "malloc is bound elsewhere than the C library: $(grep -h "symbol \`malloc'" "$work"/bindings.* | grep -v "to /.*libc\.so" | head -n 1)" ||
    pass "each of $bound bindings of malloc is the C library's"
  local symbol library
  for symbol in _Znwm _ZdlPv _ZdlPvm _Znam _ZdaPv; do
    bound=$(cat "$work"/bindings.* | grep -c "symbol \`$symbol'")
    [ "$bound" -gt 0 ] || { fail "no binding of $symbol was told"; continue; }
    library=$(cat "$work"/bindings.* | grep "symbol \`$symbol'" | grep -v "to /.*libstdc++\.so" | head -n 1)
    [ -z "$library" ] && pass "each of $bound bindings of $symbol is the C++ library's" ||
      fail "$symbol is bound elsewhere than the C++ library: $library"
  done
  grep -q "libmimalloc" /proc/"$game"/maps && pass "the states' heap library is loaded" ||
    fail "the states' heap library is not loaded: their heaps are the program's"
}

scenario "strings of every size made and dropped in turn" sizes_in_turn
scenario "scripts that make many small values after a large drop" after_a_drop
scenario "a large drop goes back to the system" drop_gives_back
scenario "a lack of memory the scripts recover from" lack_of_memory
scenario "the program's malloc" libc_malloc
finish
