#!/usr/bin/env bash
# The smallest game of the authors' guide (docs/game-files.md, "The smallest game"), taken from the guide's
# own text: it starts as a folder and as an Assets.zip of stored entries, shows its blue desktop with the red
# button in the middle, and the button's click ends the game with status 0. A guide whose example no longer
# runs fails here.
source "$(dirname "$0")/lib.sh"

guide="$program_dir/../../../docs/game-files.md"

# Writes the files of the guide's example into the game folder: config.xml beside the executable, the rest
# under Assets/. Each file of the example's block starts with a comment naming it.
write_guide_game() {
  rm -rf "$work/game/Assets" "$work/game/Assets.zip"
  python3 - "$guide" "$work/game" <<'PY' || abort "the guide's smallest game could not be taken from $guide"
import os, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text.split("### The smallest game", 1)[1]
block = re.search(r"```xml\n(.*?)```", section, re.S).group(1)
pieces = re.split(r"^<!-- ([^ :]+)[^\n]*-->\n", block, flags=re.M)
files = dict(zip(pieces[1::2], pieces[2::2]))
for required in ("config.xml", "Assets/Application/Application.xml", "Assets/Animations/Animations.xml",
                 "Assets/Cursors/Cursors.xml"):
    if required not in files:
        sys.exit("the example has no " + required + ": " + ", ".join(files))
for name, content in files.items():
    path = os.path.join(sys.argv[2], name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(content)
PY
  add_frame_probe "$work/game/Assets/Application/Application.xml"
}

# The desktop's colour, 30;40;90.
is_blue() {
  local r g b
  read -r r g b < <(pixel "$1" "$2") || return 1
  [ "$r" -ge 22 ] && [ "$r" -le 38 ] && [ "$g" -ge 32 ] && [ "$g" -le 48 ] && [ "$b" -ge 82 ] && [ "$b" -le 98 ]
}
shows_game() { snap && is_blue 20 20 && is_at 512 384 red; }
# A screenshot of a window that has just gone (a game whose start-up failed after making it) would wait for
# a click on the screen: here it gives up instead.
import() { timeout 10 "$(type -P import)" "$@"; }

# Starts the game as it stands in $work/game, checks what it shows, and clicks the button.
play_guide_game() {
  start_game "$1"
  wait_window "$game" "$1"
  park_mouse
  step "waiting for the blue desktop and the red button"
  poll_running "$game" frame shows_game
  case $? in
    0) ;;
    2) abort "the guide's game ended before it showed its desktop: $(errors_of "$1")" ;;
    *)
      keep_shot "$1"
      abort "the guide's game shows $(pixel 20 20) at the corner and $(pixel 512 384) in the middle, not its" \
        "desktop and button: $(errors_of "$1")"
      ;;
  esac
  pass "the guide's smallest game shows its desktop and button ($2)"
  step "clicking the button"
  # As click_at, but the mouse stays: the window is gone once the click has done its work.
  xdotool mousemove --window "$window" 512 384
  wait_frames 4
  xdotool click 1
  wait_exit "$game"
  [ "$status" = 0 ] && pass "a click on the button ends the game ($2)" ||
    fail "the game did not end with status 0 after the click ($2): status $status; $(errors_of "$1")"
}

from_folder() {
  write_guide_game
  play_guide_game folder "from Assets/"
}

from_archive() {
  write_guide_game
  (cd "$work/game" && python3 -c '
import os, zipfile
with zipfile.ZipFile("Assets.zip", "w", zipfile.ZIP_STORED) as z:
    for root, dirs, files in os.walk("Assets"):
        for f in sorted(files):
            path = os.path.join(root, f)
            z.write(path, os.path.relpath(path, "Assets"))
' && rm -rf Assets) || abort "could not pack the guide's game"
  play_guide_game archive "from Assets.zip"
}

scenario "the guide's smallest game from a folder" from_folder
scenario "the guide's smallest game from Assets.zip" from_archive
finish
