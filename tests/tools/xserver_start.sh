#!/usr/bin/env bash
# The private X server that every whole-program scenario file starts (tests/app/program/lib.sh), with a
# stand-in for Xvfb found first on PATH: one that tells its display number in two writes as Xvfb does, one
# that ends without a number once (another X server took its display) and then tells it, one that always
# ends without one, and one that runs on without telling it. A scenario file of a few lines stands in for the
# scenario files: it only starts the X server and says what it got.
# Usage: xserver_start.sh <checkout's root>
set -u
lib="$(cd "${1:?usage: xserver_start.sh <checkout root>}" && pwd)/tests/app/program/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
pass() { echo "ok: $*"; passes=$((passes + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The stand-in: each call writes its process id to the calls file. Unless its mode has it end, it writes
# display number 7 and its line feed apart, and then stays up as the server would until it is ended.
mkdir "$work/bin"
cat >"$work/bin/Xvfb" <<'FAKE'
#!/usr/bin/env bash
echo $$ >>"$FAKE_XVFB_CALLS"
while [ $# -gt 0 ]; do
  [ "$1" = -displayfd ] && fd=$2
  shift
done
case $FAKE_XVFB in
  once) [ "$(wc -l <"$FAKE_XVFB_CALLS")" -gt 1 ] || { echo "fake Xvfb: display taken" >&2; exit 1; } ;;
  never) echo "fake Xvfb: display taken" >&2; exit 1 ;;
  silent) exec sleep infinity ;;
esac
printf 7 >&"$fd"
sleep 0.3
printf '\n' >&"$fd"
exec sleep infinity
FAKE
chmod +x "$work/bin/Xvfb"

cat >"$work/scenario.sh" <<SCENARIO
source "$lib"
read -r pid start <"\$work/xvfb.pid"
pass "display \$DISPLAY from server \$pid"
finish
SCENARIO

# Whether a stand-in still runs (it is ended by the file's cleanup).
runs() { [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline")" = "sleep infinity " ]; }

# mode | time scale | the file's status | calls | a line the output must have
cases=(
  "split|1|0|1|ok: display :7 from server <last call>"
  "once|1|0|2|ok: display :7 from server <last call>"
  "never|1|1|5|fake Xvfb: display taken"
  "silent|0.02|1|1|FAIL: Xvfb did not start in "
)
for entry in "${cases[@]}"; do
  IFS='|' read -r mode scale status calls line <<<"$entry"
  : >"$work/calls"
  FAKE_XVFB=$mode FAKE_XVFB_CALLS="$work/calls" PATH="$work/bin:$PATH" VELLOMIRE_TEST_TIME_SCALE=$scale \
    bash "$work/scenario.sh" /bin/true "$work" >"$work/out" 2>&1
  got=$? started=$(wc -l <"$work/calls") last=$(tail -n 1 "$work/calls")
  line=${line/<last call>/$last}
  [ "$((got != 0))" = "$status" ] && [ "$started" = "$calls" ] && grep -qF -- "$line" "$work/out" &&
    pass "$mode: status $got after $calls start(s), \"$line\"" ||
    fail "$mode: status $got after $started start(s), wanted $status after $calls and \"$line\": $(cat "$work/out")"
  if [ "$mode" = never ]; then
    grep -qF "Xvfb did not start" "$work/out" && pass "never: the file says Xvfb did not start" ||
      fail "never: no word that Xvfb did not start: $(cat "$work/out")"
  fi
  # The cleanup sends its signal before the file ends; the stand-in is gone soon after.
  for ((look = 0; look < 600; look++)); do
    runs "$last" || break
    sleep 0.1
  done
  runs "$last" && fail "$mode: the server started last ($last) still runs after the file" && kill "$last"
done

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
