"""Times wol against the minimal C program and prints a Markdown table.

Run by scripts/bench.sh inside a network namespace:
    compare.py WOL MINIMAL MINIMAL_STATIC RUNS
Short runs are timed by hyperfine (median of RUNS). The million-datagram run
takes a second, so the programs take turns, round after round, and the
median is kept: drift in the machine's speed then falls on all of them alike.
Peak memory is the median of what /usr/bin/time reports as the maximum
resident size (a child spawned from Python would count Python's own pages).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

wol, minimal, minimal_static, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
macs = [f"00:00:5e:00:53:{i:02x}" for i in range(10)]
# name, wol arguments, minimal arguments (count, addresses)
cases = [
    ("one address, one packet", ["-b", "127.0.0.1", macs[0]], [1, 1]),
    ("ten addresses, -n 3", ["-b", "127.0.0.1", "-n", "3", *macs], [3, 10]),
    ("one address, -n 1000000", ["-b", "127.0.0.1", "-n", "1000000", macs[0]], [1000000, 1]),
]


def seconds_of(argv):
    """Runs a program with its output discarded; returns how long it took."""
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_kib(argv):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.split()[-1])


def hyperfine(commands):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "10", "--runs", str(runs),
                        "--export-json", out.name, *[" ".join(c) for c in commands]],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return [r["median"] for r in json.load(open(out.name))["results"]]


def interleaved(commands, rounds=15):
    times = [[] for _ in commands]
    for _ in range(rounds):
        for i, command in enumerate(commands):
            times[i].append(seconds_of(command))
    return [statistics.median(t) for t in times]


print("| case | wol | minimal C (dynamic) | ratio | minimal C (static) | ratio |")
print("|---|---|---|---|---|---|")
for name, wol_args, (count, addresses) in cases:
    commands = [[wol, *wol_args]] + [[p, str(count), str(addresses)] for p in (minimal, minimal_static)]
    datagrams = count * addresses
    if datagrams >= 1000:
        seconds = interleaved(commands)
        shown = [f"{t / datagrams * 1e9:.0f} ns/datagram" for t in seconds]
    else:
        seconds = hyperfine(commands)
        shown = [f"{t * 1e3:.2f} ms" for t in seconds]
    memory = [statistics.median(peak_kib(c) for _ in range(21)) for c in commands]
    tw, tc, ts = seconds
    mw, mc, ms = memory
    print(f"| {name}: time | {shown[0]} | {shown[1]} | {tw / tc:.2f} | {shown[2]} | {tw / ts:.2f} |")
    print(f"| {name}: peak memory | {mw} KiB | {mc} KiB | {mw / mc:.2f} | {ms} KiB | {mw / ms:.2f} |")
print()
print(f"cores: {os.cpu_count()}; {runs} runs for the short cases, 15 rounds for -n 1000000; "
      f"{' '.join(os.uname()[i] for i in (0, 2))}")
