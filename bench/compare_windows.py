"""Times the start-up of wol.exe under Wine against an empty program and a
program that makes only wol.exe's Winsock calls, which the same compiler
built with the same flags, and prints a Markdown table.

Run by scripts/bench-windows.sh, as root:
    compare_windows.py WOL_EXE EMPTY_EXE WINSOCK_EXE ROUNDS
Everything runs in a network namespace with its own Wine prefix and its own
wineserver (tests/e2e/harness.py), and wol.exe sends its one packet to
127.0.0.1 there. Each round runs every program once, in turns, so that
drift in the machine's speed falls on all alike. CPU time is the user and
system time of the Wine process (the program and the DLLs it loads), wall
time the time until it has ended; the wineserver's CPU time is shown apart.
Medians over the rounds. The DLLs are those Wine loads for the program, the
program itself included, counted in one more run. 32-bit programs run under
32-bit Wine; where the kernel runs no 32-bit code, under qemu-user, each
from a user namespace of its own (harness.i386_emulation), which all three
pay alike.
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

wol, empty, winsock, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
programs = [("wol.exe -b 127.0.0.1 MAC", [wol, "-b", "127.0.0.1", "01:23:45:67:89:ab"]),
            ("Winsock calls alone", [winsock]),
            ("empty program", [empty])]


def cpu_seconds(pid):
    """User and system time of a running process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wine(argv):
    """The command line that runs a program under the Wine of its kind."""
    return [*harness.i386_emulation(), *harness.wol_command(argv[0]), *argv[1:]]


def run_once(argv, env, server):
    before = cpu_seconds(server)
    start = time.perf_counter()
    proc = subprocess.Popen(wine(argv), env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{argv} ended with {proc.returncode}")
    return usage.ru_utime + usage.ru_stime, wall, cpu_seconds(server) - before


def dlls_loaded(argv, env):
    env = dict(env, WINEDEBUG="+loaddll")
    run = subprocess.run(wine(argv), env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return sum(" Loaded " in line for line in run.stderr.splitlines())


def main():
    ns = harness.Netns("bench", wine=True)
    try:
        with open(f"/run/netns/{ns.name}") as there:
            harness._setns(there.fileno())  # this process and its children run there
        sink = ns.receiver(port=9)
        # The programs run here directly, past the harness: check once.
        ns.check_wineserver_is_here()
        server = harness.wineservers(ns.prefix)[0]
        times = {name: [] for name, _ in programs}
        for _ in range(3):  # warm the page cache and the prefix
            for _, argv in programs:
                run_once(argv, ns.env, server)
        for _ in range(rounds):
            for name, argv in programs:
                times[name].append(run_once(argv, ns.env, server))
        dlls = {name: dlls_loaded(argv, ns.env) for name, argv in programs}
        sink.close()
    finally:
        ns.delete()

    def medians(name):
        return [statistics.median(t[i] for t in times[name]) for i in range(3)]

    base = medians("empty program")
    print("| program | CPU time | ratio | wall time | ratio | wineserver CPU | DLLs |")
    print("|---|---|---|---|---|---|---|")
    for name, _ in programs:
        cpu, wall, server_cpu = medians(name)
        print(f"| {name} | {cpu * 1e3:.1f} ms | {cpu / base[0]:.2f} | {wall * 1e3:.1f} ms | "
              f"{wall / base[1]:.2f} | {server_cpu * 1e3:.1f} ms | {dlls[name]} |")
    print()
    version = subprocess.run([harness.WINE, "--version"], capture_output=True, text=True).stdout
    kind = "32-bit" if harness.is_pe32(wol) else "64-bit"
    emulated = ", under " + subprocess.run(
        [harness.i386_emulator(), "--version"], capture_output=True,
        text=True).stdout.splitlines()[0] if kind == "32-bit" and harness.i386_emulator() else ""
    print(f"{rounds} rounds of {kind} programs; cores: {os.cpu_count()}; "
          f"{' '.join(os.uname()[i] for i in (0, 2))}; {version.strip()}{emulated}")


main()
