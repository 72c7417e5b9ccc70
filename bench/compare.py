#!/usr/bin/env python3
"""Runs the peer engine's sprite scene and the engine's frame benchmark interleaved, on one private X server,
and prints median milliseconds per frame with the ratio engine / peer (bench/README.md).

Per N (default 0, 1000 and 5000) the peer writes its sprite table (--dump), the generator makes two games
from it (creation order and sorted by texture), then every variant runs once per round, the rounds
repeated (default 3), so a machine that slows down slows every variant alike. A variant's figure is the
median of its rounds' medians.

Variants: the peer drawing one sprite at a time with the texture changing on every sprite (--mode=draw),
the peer sorted by texture in batches of 200 (--mode=sorted --flush=200), the engine in creation order and
the engine sorted by texture. Main-thread CPU: the engine measures its own over the measured frames; the
peer's is read from /proc (its main thread's run time between its WINDOW and RESULT lines), less that of a
run of the same variant with one measured frame, over the frames between: start-up, warm-up and shader
compilation are the same in both and drop out.

Usage: compare.py [--build build-bench] [--peer-scene DIR] [--ns 0,1000,5000] [--rounds 3]
                  [--frames 600] [--warmup 60] [--scale 1]
Needs: love (apt-get install love), Xvfb, python3; the build folder's bin/vellomire-bench.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def parse_result(line):
    fields = {}
    for word in line[line.index("RESULT"):].split()[1:]:
        if "=" in word:
            key, value = word.split("=", 1)
            fields[key] = value
    return fields


def find_peer_scene(given):
    candidates = [given] if given else [os.environ.get("VELLOMIRE_PEER_SCENE", ""),
                                        os.path.join(ROOT, "..", "shared", "bench", "love-sprites"),
                                        os.path.join(ROOT, "..", "..", "shared", "bench", "love-sprites")]
    for path in candidates:
        if path and os.path.isfile(os.path.join(path, "main.lua")):
            return os.path.abspath(path)
    sys.exit("the peer's scene (love-sprites/main.lua) was not found; give --peer-scene")


class XServer:
    """A private Xvfb server for the runs of the comparison, on a random high display number so that other X
    servers on the machine are left alone; started again when it went away."""

    def __init__(self):
        self.process = None
        self.display = None
        self.start()

    def start(self):
        for _ in range(20):
            number = random.randint(200, 899)
            if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if self.process.stdout.readline().strip() == str(number):
                self.display = f":{number}"
                return
            self.close()
        sys.exit("Xvfb did not start")

    def alive(self):
        return (self.process is not None and self.process.poll() is None and
                os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"))

    def ensure(self):
        """Starts the server again when it went away."""
        if not self.alive():
            self.restart()

    def restart(self):
        self.close()
        self.start()

    def close(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait()
            self.process = None


def main_thread_runtime(pid):
    """Nanoseconds the process's main thread has run, or None."""
    try:
        with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


class RunFailed(Exception):
    pass


def retrying(server, env, run):
    """run(), once more on a new X server when the first try failed: on a busy machine a server now and then
    stops taking connections."""
    try:
        return run()
    except RunFailed as failure:
        print(f"{failure}\ntrying again on another X server", file=sys.stderr)
        server.restart()
        env["DISPLAY"] = server.display
    try:
        return run()
    except RunFailed as failure:
        sys.exit(str(failure))


def run_peer(scene, env, n, mode, flush, scale, frames, warmup, dump=None):
    """The peer's RESULT fields, with cpu_ms (main thread, per frame) added."""
    args = ["love", scene, f"--mode={mode}", f"--n={n}", f"--flush={flush}", f"--scale={scale}",
            f"--frames={frames}", f"--warmup={warmup}"]
    if dump:
        args.append(f"--dump={dump}")
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env,
                               cwd=os.path.dirname(scene))
    start = end = None
    result = None
    for line in process.stdout:
        if line.startswith("WINDOW"):
            start = main_thread_runtime(process.pid)
        elif line.startswith("RESULT"):
            end = main_thread_runtime(process.pid)
            result = parse_result(line)
    process.wait()
    if result is None:
        raise RunFailed(f"the peer gave no result: {' '.join(args)}")
    if start is not None and end is not None:
        result["run_cpu_ms"] = (end - start) / 1e6
    return result


def run_engine(bench, game, env, frames, warmup, label):
    args = [bench, game, "--location=Bench", f"--frames={frames}", f"--warmup={warmup}", f"--label={label}"]
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    for line in out.stdout.splitlines():
        if "RESULT engine" in line:
            return parse_result(line)
    tail = "\n".join((out.stdout + out.stderr).splitlines()[-15:])
    raise RunFailed(f"the engine gave no result (status {out.returncode}): {' '.join(args)}\n{tail}")


def first_frame_of_sample(bench, env, work):
    """Start to first frame of the sample game, logos off: it runs from a copy without its Logos folder, for two
    frames, as the first is on screen when the second starts."""
    game = os.path.join(work, "sample")
    shutil.copytree(os.path.join(ROOT, "samples"), game, ignore=shutil.ignore_patterns("Logos"))
    out = subprocess.run([bench, game, "--frames=2", "--warmup=0"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    for line in out.stdout.splitlines():
        if "RESULT engine" in line:
            return float(parse_result(line)["first_frame_ms"])
    return None


def median_of(results, key):
    values = [float(r[key]) for r in results if key in r]
    return statistics.median(values) if values else None


def fmt(value, digits=2):
    return "–" if value is None else f"{value:.{digits}f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--peer-scene")
    parser.add_argument("--ns", default="0,1000,5000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--warmup", type=int, default=60)
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()

    bench = os.path.join(args.build, "bin", "vellomire-bench")
    if not os.access(bench, os.X_OK):
        sys.exit(f"{bench} is missing: build it first (see bench/README.md)")
    for tool in ("love", "Xvfb"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (apt-get install love xvfb)")
    scene = find_peer_scene(args.peer_scene)
    ns = [int(n) for n in args.ns.split(",")]

    work = tempfile.mkdtemp(prefix="vellomire-compare-")
    server = XServer()
    try:
        env = dict(os.environ, DISPLAY=server.display, vblank_mode="0", XDG_DATA_HOME=os.path.join(work, "data"),
                   VELLOMIRE_PANIC="stderr")
        env.pop("SDL_VIDEODRIVER", None)
        games = {}
        for n in ns:
            table = os.path.join(work, f"sprites-{n}.csv")
            retrying(server, env, lambda: run_peer(scene, env, n, "draw", 0, args.scale, 1, 0, dump=table))
            for order in ("creation", "sorted"):
                game = os.path.join(work, f"game-{n}-{order}")
                subprocess.run([sys.executable, os.path.join(HERE, "make_bench_game.py"), game, "--csv", table,
                                "--order", order, "--scale", str(args.scale)], check=True,
                               stdout=subprocess.DEVNULL)
                games[(n, order)] = game

        results = {}
        calibration = {}  # the peer's run with one measured frame, per N and variant
        for round_number in range(1, args.rounds + 1):
            for n in ns:
                variants = [("peer draw", lambda: run_peer(scene, env, n, "draw", 0, args.scale, args.frames,
                                                           args.warmup)),
                            ("engine creation", lambda: run_engine(bench, games[(n, "creation")], env, args.frames,
                                                                   args.warmup, f"n{n}-creation"))]
                if n > 0:
                    variants += [("peer sorted/200", lambda: run_peer(scene, env, n, "sorted", 200, args.scale,
                                                                      args.frames, args.warmup)),
                                 ("engine sorted", lambda: run_engine(bench, games[(n, "sorted")], env,
                                                                      args.frames, args.warmup, f"n{n}-sorted"))]
                for name, run in variants:
                    result = retrying(server, env, run)
                    if name.startswith("peer"):
                        mode, flush = ("draw", 0) if name == "peer draw" else ("sorted", 200)
                        if (n, name) not in calibration:
                            calibration[(n, name)] = retrying(
                                server, env, lambda: run_peer(scene, env, n, mode, flush, args.scale, 1, args.warmup))
                        short = calibration[(n, name)]
                        if "run_cpu_ms" in result and "run_cpu_ms" in short and args.frames > 1:
                            result["cpu_ms"] = str((result["run_cpu_ms"] - short["run_cpu_ms"]) /
                                                   (args.frames - 1))
                    results.setdefault((n, name), []).append(result)
                    print(f"round {round_number} n={n} {name}: median {result['median_ms']} ms", file=sys.stderr)
        server.ensure()
        env["DISPLAY"] = server.display
        sample_first_frame = first_frame_of_sample(bench, env, work)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)

    def med(n, name, key="median_ms"):
        return median_of(results.get((n, name), []), key)

    print(f"Median ms per frame ({args.rounds} interleaved rounds of {args.frames} frames, scale {args.scale:g})")
    print()
    print("| N | peer, texture changes on every sprite | peer, sorted, batches of 200 | engine, creation order "
          "| engine, sorted by texture | creation ÷ peer interleaved | sorted ÷ peer batched |")
    print("|---|---|---|---|---|---|---|")
    for n in ns:
        pd, ps = med(n, "peer draw"), med(n, "peer sorted/200")
        ec, es = med(n, "engine creation"), med(n, "engine sorted")
        rc = ec / pd if ec and pd else None
        rs = es / ps if es and ps else None
        print(f"| {n:,} | {fmt(pd)} | {fmt(ps)} | {fmt(ec)} | {fmt(es)} | {fmt(rc)} | {fmt(rs)} |")
    print()
    print("| N | variant | p95 ms | main-thread CPU ms/frame | CPU µs/sprite | update ms | submit ms | present ms "
          "| draws/frame | state changes/frame | texture binds/frame |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for n in ns:
        for name in ("peer draw", "peer sorted/200", "engine creation", "engine sorted"):
            if (n, name) not in results:
                continue
            cpu = med(n, name, "cpu_ms")
            per_sprite = cpu * 1000 / n if cpu is not None and n else None
            draws = med(n, name, "draws") if name.startswith("engine") else med(n, name, "drawcalls")
            print(f"| {n:,} | {name} | {fmt(med(n, name, 'p95_ms'))} | {fmt(cpu)} | {fmt(per_sprite)} | "
                  f"{fmt(med(n, name, 'update_ms'))} | {fmt(med(n, name, 'submit_ms'))} | "
                  f"{fmt(med(n, name, 'present_ms'))} | {fmt(draws, 0)} | {fmt(med(n, name, 'state_changes'), 0)} | "
                  f"{fmt(med(n, name, 'texture_binds'), 0)} |")
    print()
    print("Acceptance:")
    for n in ns:
        if n == 0:
            continue
        for engine, peer in (("engine sorted", "peer sorted/200"), ("engine creation", "peer draw")):
            e, p = med(n, engine), med(n, peer)
            ratio = e / p if e and p else None
            verdict = "–" if ratio is None else "met" if ratio <= 1.0 else "NOT met"
            print(f"- N={n:,}: {engine} ÷ {peer} frame time {fmt(ratio)} (at most 1.00): {verdict}")
    for n in ns:
        e, p = med(n, "engine sorted", "cpu_ms"), med(n, "peer sorted/200", "cpu_ms")
        if n >= 5000 and e is not None and p:
            ratio = e / p
            print(f"- N={n:,}: main-thread CPU per sprite, engine sorted ÷ peer sorted {fmt(ratio)} (at most 0.50): "
                  f"{'met' if ratio <= 0.5 else 'NOT met'}")
        draws = med(n, "engine sorted", "draws")
        if n == 1000 and draws is not None:
            limit = 4 + n / 200
            print(f"- N={n:,}: draws per frame, sorted {fmt(draws, 0)} (at most {limit:g}): "
                  f"{'met' if draws <= limit else 'NOT met'}")
    print()
    for n in ns:
        if (n, "engine sorted") in results:
            print(f"Engine, N={n:,} sorted: location load {fmt(med(n, 'engine sorted', 'load_ms'), 1)} ms, start to "
                  f"first frame {fmt(med(n, 'engine sorted', 'first_frame_ms'), 1)} ms")
    print(f"Sample game (logos off): start to first frame {fmt(sample_first_frame, 1)} ms")


if __name__ == "__main__":
    main()
