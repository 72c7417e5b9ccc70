#!/usr/bin/env bash
# Keeps the benchmark from rotting: a small generated game, both drawing orders, a few frames each through
# SDL's offscreen driver. Checks only that it runs and reports; it times nothing.
# Usage: smoke_test.sh VELLOMIRE_BENCH MAKE_BENCH_GAME_PY
set -euo pipefail
bench=$1
generator=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen XDG_DATA_HOME="$work/data" VELLOMIRE_PANIC=stderr
# Silent sound: no sound card is needed. Mesa's driver keeps a few allocations to the end, as the window
# system's libraries do for the whole-program tests; leaks are checked by the unit tests.
export ALSOFT_DRIVERS=null ALSOFT_LOGLEVEL=0
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for order in creation sorted; do
  python3 "$generator" "$work/game-$order" --n 40 --order "$order" >/dev/null
  out=$("$bench" "$work/game-$order" --location=Bench --warmup=1 --frames=3 --shot="$work/$order.ppm")
  echo "$out"
  grep -Eq '^RESULT engine frames=3 median_ms=[0-9.]+ .* draws=[0-9.]+ ' <<<"$out"
  # The shot shows sprites: more than the clear colour.
  [ "$(head -c 20 "$work/$order.ppm" | head -1)" = "P6" ]
  [ "$(tail -c +16 "$work/$order.ppm" | tr -d '\000' | wc -c)" -gt 1000 ]
done
# Bad arguments are refused before anything starts.
if "$bench" "$work/game-sorted" --frames=x 2>/dev/null; then
  echo "a bad frame count was accepted"
  exit 1
fi
echo "benchmark ok"
