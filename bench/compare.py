"""Times wol against the minimal C program and prints a Markdown table.

Run by scripts/bench.sh inside a network namespace:
    compare.py WOL MINIMAL MINIMAL_STATIC RUNS
Every case runs the three programs in turns, round after round (RUNS rounds,
15 for the million-datagram case), each round in another order, so that
drift in the machine's speed falls on all of them alike; a program's time
is the median of its rounds, from spawning it to reaping it.

Peak memory is the median of 21 rounds of what /usr/bin/time reports as the
maximum resident size (a child spawned from Python would count Python's own
pages). Most of it is the program's own file: the kernel maps the pages of
the page cache around each one touched. So that the page cache holds every
program in the same shape, each binary is first dropped from it and read
once from start to end.
"""
import os
import statistics
import subprocess
import sys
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
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed")
    return elapsed


def peak_kib(argv):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.split()[-1])


def in_turns(measure, commands, rounds):
    """Each command measured once a round, in a rotating order; the medians."""
    values = [[] for _ in commands]
    for r in range(rounds):
        for i in [(r + k) % len(commands) for k in range(len(commands))]:
            values[i].append(measure(commands[i]))
    return [statistics.median(v) for v in values]


def read_afresh(path):
    with open(path, "rb") as f:
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        while f.read(1 << 20):
            pass


for program in (wol, minimal, minimal_static):
    read_afresh(program)
print("| case | wol | minimal C (dynamic) | ratio | minimal C (static) | ratio |")
print("|---|---|---|---|---|---|")
for name, wol_args, (count, addresses) in cases:
    commands = [[wol, *wol_args]] + [[p, str(count), str(addresses)] for p in (minimal, minimal_static)]
    datagrams = count * addresses
    seconds = in_turns(seconds_of, commands, 15 if datagrams >= 1000 else runs)
    if datagrams >= 1000:
        shown = [f"{t / datagrams * 1e9:.0f} ns/datagram" for t in seconds]
    else:
        shown = [f"{t * 1e3:.2f} ms" for t in seconds]
    memory = in_turns(peak_kib, commands, 21)
    tw, tc, ts = seconds
    mw, mc, ms = memory
    print(f"| {name}: time | {shown[0]} | {shown[1]} | {tw / tc:.2f} | {shown[2]} | {tw / ts:.2f} |")
    print(f"| {name}: peak memory | {mw:.0f} KiB | {mc:.0f} KiB | {mw / mc:.2f} | {ms:.0f} KiB | "
          f"{mw / ms:.2f} |")
print()
print(f"cores: {os.cpu_count()}; {runs} rounds for the short cases, 15 for -n 1000000; "
      f"{' '.join(os.uname()[i] for i in (0, 2))}")
