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
32-bit Wine. Where the kernel runs no 32-bit code, the tests start each
command in a user namespace whose binfmt_misc hands 32-bit programs to
qemu-user (harness.i386_emulation); here the rounds run in one such
namespace, made once, so that no run pays for making it.
"""
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import traceback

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
    return [*harness.wol_command(argv[0]), *argv[1:]]


def run_once(argv, env, server):
    """A run's times; a start at which Wine failed before the program ran is
    made again, as the harness does, and not timed."""
    for start in range(1, harness.WINE_STARTS + 1):
        before = cpu_seconds(server)
        begun = time.perf_counter()
        with tempfile.TemporaryFile() as errors:
            proc = subprocess.Popen(wine(argv), env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=errors)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - begun
            status = os.waitstatus_to_exitcode(status)
            errors.seek(0)
            text = errors.read().decode("utf-8", "replace")
        if status == 0:
            return usage.ru_utime + usage.ru_stime, wall, cpu_seconds(server) - before
        if not harness.failed_to_start(status, text, start, env["WINEPREFIX"]):
            raise RuntimeError(f"{argv} ended with {status}: {text!r}")


def dlls_loaded(argv, env):
    env = dict(env, WINEDEBUG="+loaddll")
    for start in range(1, harness.WINE_STARTS + 1):
        run = subprocess.run(wine(argv), env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode == 0:
            return sum(" Loaded " in line for line in run.stderr.splitlines())
        if not harness.failed_to_start(run.returncode, run.stderr, start, env["WINEPREFIX"]):
            raise RuntimeError(f"{argv} ended with {run.returncode}: {run.stderr!r}")


def emulate_i386():
    """Moves this process into a user and mount namespace of its own whose
    binfmt_misc hands 32-bit x86 programs to qemu-user, as the harness's
    i386_emulation does for one command."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newuser, clone_newns, ms_rec, ms_private = 0x10000000, 0x20000, 0x4000, 0x40000
    if libc.unshare(clone_newuser | clone_newns) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    for name, text in [("setgroups", "deny"), ("uid_map", "0 0 1"), ("gid_map", "0 0 1")]:
        with open(f"/proc/self/{name}", "w") as f:
            f.write(text)
    if libc.mount(None, b"/", None, ms_rec | ms_private, None) != 0 or \
            libc.mount(b"binfmt_misc", harness.BINFMT.encode(), b"binfmt_misc", 0, None) != 0:
        raise OSError(ctypes.get_errno(), "mount")
    with open(f"{harness.BINFMT}/register", "w") as f:
        f.write(harness.i386_emulation()[-1])


def measure(env, server):
    """{program: [(CPU, wall, wineserver CPU) of each round]}, {program: DLLs}."""
    times = {name: [] for name, _ in programs}
    for _ in range(3):  # warm the page cache and the prefix
        for _, argv in programs:
            run_once(argv, env, server)
    for _ in range(rounds):
        for name, argv in programs:
            times[name].append(run_once(argv, env, server))
    return times, {name: dlls_loaded(argv, env) for name, argv in programs}


def main():
    ns = harness.Netns("bench", wine=True)
    try:
        with open(f"/run/netns/{ns.name}") as there:
            harness._setns(there.fileno())  # this process and its children run there
        sink = ns.receiver(port=9)
        # The programs run here directly, past the harness: check once.
        ns.check_wineserver_is_here()
        server = harness.wineservers(ns.prefix)[0]
        # The rounds run in a child, which may enter namespaces that this
        # process, which deletes the network namespace, must stay out of.
        reader, writer = os.pipe()
        child = os.fork()
        if child == 0:
            status = 1
            try:
                os.close(reader)
                if harness.i386_emulator():
                    emulate_i386()
                with os.fdopen(writer, "w") as out:
                    json.dump(measure(ns.env, server), out)
                status = 0
            except BaseException:
                traceback.print_exc()
            finally:
                os._exit(status)
        os.close(writer)
        with os.fdopen(reader) as results:
            found = results.read()
        if os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]) != 0 or not found:
            raise RuntimeError("the rounds failed")
        times, dlls = json.loads(found)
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
