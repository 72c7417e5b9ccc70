#!/usr/bin/env bash
# Game data the engine cannot use, as an author makes it, through the real start-up: the message names the
# file and the reason. An Assets.zip with Zip64 fields only in its local headers starts; one with Zip64
# records (the end record, the central sizes) or a compressed entry ends the start with the archive's path
# and why, not as if there were no archive. A location.xml nested too deep keeps its panic and adds the
# reason on the console; a system cursor named but missing gets its console line.
source "$(dirname "$0")/lib.sh"

# pack_assets <game> <how>: the game's Assets folder becomes its Assets.zip, written by Python's zipfile:
# "stored", "local64" (Zip64 fields forced into each local header), "zip64" (the writer's Zip64 limit
# lowered, so that the central sizes and the end record are Zip64 ones) or "deflated".
pack_assets() {
  (cd "$work/$1" && python3 - "$2" <<'PY'
import os, sys, zipfile
how = sys.argv[1]
if how == "zip64":
    zipfile.ZIP64_LIMIT = 16
method = zipfile.ZIP_DEFLATED if how == "deflated" else zipfile.ZIP_STORED
with zipfile.ZipFile("Assets.zip", "w", method) as z:
    for root, dirs, files in sorted(os.walk("Assets")):
        for name in sorted(files):
            path = os.path.join(root, name)
            info = zipfile.ZipInfo(os.path.relpath(path, "Assets"))
            info.compress_type = method
            with open(path, "rb") as f, z.open(info, "w", force_zip64=how in ("local64", "zip64")) as out:
                out.write(f.read())
PY
  ) && rm -rf "$work/$1/Assets" || abort "could not pack the assets ($2)"
}

archive_with_zip64_local_headers() {
  make_game local64 ""
  pack_assets local64 local64
  start_game local64
  step "waiting for the scripts"
  poll_running "$game" load has_line "$log" load && pass "an archive with Zip64 local headers starts" ||
    abort "no start from the archive: $(errors_of local64)"
  grep -q "Zip source added" "$work/local64.out" && pass "the archive is the asset store" ||
    fail "the archive was not used: $(cat "$work/local64.out")"
}

# refused_archive <how> <reason>: the start ends with a panic naming the archive and the reason.
refused_archive() {
  make_game "$1" ""
  pack_assets "$1" "$1"
  start_game "$1"
  wait_failure "$1" "the $1 archive fails the start-up" "the $1 archive started"
  grep -qF "Game assets not found: $work/$1/Assets.zip: $2" "$work/$1.err" &&
    pass "the panic names the archive and says: $2" || fail "the $1 archive's message: $(errors_of "$1")"
}
zip64_records() { refused_archive zip64 "Zip64 records are not supported"; }
compressed_entry() {
  refused_archive deflated 'entry "Animations/Animations.xml" is compressed; the archive must be stored'
}

# A location whose objects nest 300 deep, started at once (start_location).
location_too_deep() {
  make_game deep ""
  local folder="$work/deep/Assets/Locations/Hall"
  mkdir -p "$folder"
  {
    printf '<ROOT><LOCATION name="Hall">'
    for _ in $(seq 300); do printf '<OBJECT>'; done
    for _ in $(seq 300); do printf '</OBJECT>'; done
    printf '</LOCATION></ROOT>\n'
  } >"$folder/location.xml"
  sed -i 's|<CONFIG |<CONFIG start_location="Hall" |' "$work/game/config.xml"
  start_game deep
  step "waiting for the location's panic"
  poll_running "$game" load grep -q "Error loading location: Hall" "$work/deep.err"
  grep -q "Error loading location: Hall" "$work/deep.err" && pass "the location's panic keeps its text" ||
    abort "no panic for the location: $(errors_of deep)"
  poll_running "$game" load grep -q 'Location pack "Hall" not loaded: .*deeper than 256' "$work/deep.out" ||
    grep -q 'Location pack "Hall" not loaded: .*deeper than 256' "$work/deep.out" &&
    pass "the console says why: $(grep -o 'Location pack "Hall" not loaded: .*' "$work/deep.out")" ||
    fail "the console gives no reason: $(tail -n 5 "$work/deep.out")"
}

# Cursors.xml names a system cursor that is not in SystemCursors, and one that is a folder there.
missing_system_cursor() {
  make_game cursor ""
  mkdir -p "$work/cursor/Assets/SystemCursors/folder.cur"
  cat >"$work/cursor/Assets/Cursors/Cursors.xml" <<XML
<CURSORS default_system_cursor="none.cur"><LAYER><OBJECT name="hand" system_cursor="folder.cur"/></LAYER></CURSORS>
XML
  start_game cursor
  step "waiting for the scripts"
  poll_running "$game" load has_line "$log" load || abort "the game did not start: $(errors_of cursor)"
  grep -qx 'System cursor "SystemCursors/none.cur" not loaded: no such file' "$work/cursor.out" &&
    pass "a missing .cur file gets its line" || fail "no line for the missing file: $(cat "$work/cursor.out")"
  grep -qx 'System cursor "SystemCursors/folder.cur" not loaded: it is a folder' "$work/cursor.out" &&
    pass "a .cur folder gets its line" || fail "no line for the folder: $(cat "$work/cursor.out")"
}

scenario "an archive with Zip64 local headers" archive_with_zip64_local_headers
scenario "an archive with Zip64 records" zip64_records
scenario "an archive with a compressed entry" compressed_entry
scenario "a location nested too deep" location_too_deep
scenario "a system cursor named but missing" missing_system_cursor
finish
