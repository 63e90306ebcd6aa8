"""Times wol against the minimal C program and prints Markdown tables.

Run by scripts/bench.sh inside a network namespace:
    compare.py RUNS WOL MINIMAL MINIMAL_DYNAMIC [NAME=OTHER_WOL...]
MINIMAL is bench/minimal_wol.c linked as wol is (static, against musl),
the baseline of every ratio; MINIMAL_DYNAMIC the same program built the
usual way (cc -O2, dynamic); each OTHER_WOL another build of wol, such as
an earlier release, shown as NAME and run with wol's arguments. Every case runs the programs
in turns, round after round (RUNS rounds, 15 for the million-datagram
case), each round in another order, so that drift in the machine's speed
falls on all of them alike; a program's time is the median of its rounds,
from spawning it to reaping it.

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

runs, wol, minimal, dynamic, *others = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], \
    *sys.argv[5:]
runs = int(runs)
# name, path, whether it takes wol's arguments; the baseline first.
programs = [("minimal C (static, musl)", minimal, False), ("wol", wol, True),
            ("minimal C (dynamic)", dynamic, False)]
programs += [(*other.split("=", 1), True) for other in others]
macs = [f"00:00:5e:00:53:{i:02x}" for i in range(10)]
# name, wol arguments, minimal arguments (count, addresses)
cases = [
    ("one address, one packet", ["-b", "127.0.0.1", macs[0]], [1, 1]),
    ("ten addresses, -n 3", ["-b", "127.0.0.1", "-n", "3", *macs], [3, 10]),
    # wol reads the interface's addresses first; the C program does not.
    ("one address, -iface lo", ["-iface", "lo", "-b", "127.0.0.1", macs[0]], [1, 1]),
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


def row(name, values, shown):
    """A table row: each program's value and its ratio to the baseline's."""
    cells = [shown(values[0])] + [f"{shown(v)} | {v / values[0]:.2f}" for v in values[1:]]
    return f"| {name} | {' | '.join(cells)} |"


for _, path, _ in programs:
    read_afresh(path)
print("| case | " + " | ".join([programs[0][0]] + [f"{name} | ratio" for name, _, _ in programs[1:]])
      + " |")
print("|---|" + "---|" * (2 * len(programs) - 1))
print(row("size", [os.path.getsize(path) for _, path, _ in programs], lambda v: f"{v:,} B"))
for name, wol_args, (count, addresses) in cases:
    commands = [[path, *wol_args] if takes_options else [path, str(count), str(addresses)]
                for _, path, takes_options in programs]
    datagrams = count * addresses
    seconds = in_turns(seconds_of, commands, 15 if datagrams >= 1000 else runs)
    if datagrams >= 1000:
        print(row(f"{name}: time", seconds, lambda t: f"{t / datagrams * 1e9:.0f} ns/datagram"))
    else:
        print(row(f"{name}: time", seconds, lambda t: f"{t * 1e3:.2f} ms"))
    print(row(f"{name}: peak memory", in_turns(peak_kib, commands, 21), lambda m: f"{m:.0f} KiB"))
print()
print(f"cores: {os.cpu_count()}; {runs} rounds for the short cases, 15 for -n 1000000; "
      f"{' '.join(os.uname()[i] for i in (0, 2))}")
