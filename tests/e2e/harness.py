"""Runs the built wol inside network namespaces that the tests make.

Nothing here sends outside a namespace: every run of wol and every socket of
a test lives in a namespace made for the test and deleted after it. A Windows
build runs under Wine, whose wineserver owns the sockets: each namespace gets
its own Wine prefix and a wineserver started inside it.

The suites run in a sandbox of their own (tests/sandbox.sh), in which they
are root, as any user; so does this as a script. `harness.py PROGRAM
[ARGS...]` runs one program (wol, wol.exe under Wine, or with WOL_EMULATOR
set, a wol for another machine) in a namespace of its own, shows its output
and exits with its status;
`harness.py --wine-template FOLDER` makes the Wine prefix that every
namespace copies, for the suites that name it in WOL_WINE_TEMPLATE.
"""
import atexit
import contextlib
import ctypes
import errno
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

# The binary under test: wol, or wol.exe to run under Wine; a wol for another
# machine runs under the emulator that WOL_EMULATOR names (qemu-user, with
# its options).
WOL = os.environ.get("WOL", "")
EMULATOR = shlex.split(os.environ.get("WOL_EMULATOR", ""))
WINDOWS = WOL.endswith(".exe")
PROGRAM = os.path.basename(WOL)  # the name its usage screen shows
# Wine's own loaders, 64-bit and 32-bit (Debian's wine32): the "wine"
# script would add a warning to stderr.
WINE = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"
# Wine says nothing of its own but why it abandoned a start before the
# program ran (see wine_abandoned); such a start is made again, up to
# WINE_STARTS in all, and its lines are kept out of what the program wrote.
WINEDEBUG = "-all,err+virtual,err+module"
WINE_STARTS = 3
WINE_LINE = re.compile(r"^(?:[0-9a-f]{4}:)?err:(?:virtual|module):.*(?:\n|$)", re.M)

# Texts that come from the operating system. Wine has no message texts for
# Winsock errors, so Windows' messages show as their codes there. On Linux
# they are the C library's that wol was built with: WOL_STRERROR names a
# program built as wol is (tests/fixtures/strerror.c) that writes them; a
# wol built against this system's C library may go without it.
STRERROR = os.environ.get("WOL_STRERROR")


def c_library_messages():
    """The message of each error name that tests/fixtures/strerror.c lists."""
    if not STRERROR:
        return {name: os.strerror(getattr(errno, name))
                for name in ("ENETUNREACH", "EADDRINUSE", "EPERM")}
    lines = subprocess.run([*EMULATOR, STRERROR], capture_output=True, text=True, check=True,
                           timeout=60).stdout.splitlines()
    return dict(line.split("\t", 1) for line in lines)


if WINDOWS:
    SENDTO = "wsasendto"
    UNREACHABLE = "error 10051"
    ADDRESS_IN_USE = "error 10048"
    NOT_PERMITTED = "Access denied."
else:
    SENDTO = "sendto"
    _messages = c_library_messages()
    UNREACHABLE = _messages["ENETUNREACH"]
    ADDRESS_IN_USE = _messages["EADDRINUSE"]
    NOT_PERMITTED = _messages["EPERM"]

# Where the kernel runs no 32-bit x86 code (as in some virtual machines),
# 32-bit Wine runs under qemu-user: each command that may start Wine gets a
# user namespace of its own, whose binfmt_misc (Linux 6.7 and later) hands
# 32-bit x86 programs to qemu. Nothing outside that namespace changes.
I386_ELF = (r"\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00",
            r"\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff")
BINFMT = "/proc/sys/fs/binfmt_misc"
CLONE_NEWNET = 0x40000000
IP_PKTINFO = 8  # Linux: the destination address of each datagram
F_SETPIPE_SZ = 1031  # Linux: a pipe's size
_libc = ctypes.CDLL(None, use_errno=True)
_count = 0


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err))


def require_wol():
    """Ends the suite with one message unless WOL names a program to test."""
    if not (os.path.isfile(WOL) and os.access(WOL, os.X_OK)):
        sys.exit(f"WOL={WOL!r} is not an executable: set WOL to the wol or wol.exe to test, "
                 "such as WOL=$PWD/../../build/x86_64/wol")


def is_pe32(program):
    """Whether a Windows program is a 32-bit one (PE32, not PE32+)."""
    with open(program, "rb") as f:
        header = f.read(4096)
    return struct.unpack_from("<H", header, struct.unpack_from("<I", header, 0x3C)[0] + 24)[0] \
        == 0x10B


def wol_command(program, emulator=None):
    """How to start a build of wol: under Wine, under its emulator, or itself.
    qemu-user's -0 hands the program its own path as argv[0], as Linux does."""
    if program.endswith(".exe"):
        return [WINE32 if is_pe32(program) else WINE, program]
    emulator = EMULATOR if emulator is None else emulator
    return [*emulator, "-0", program, program] if emulator else [program]


def magic_packet(mac_hex):
    mac = bytes.fromhex(mac_hex)
    return b"\xff" * 6 + mac * 16


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err


class Datagram:
    def __init__(self, payload, source, destination):
        self.payload = payload
        self.source = source  # (address, port)
        self.destination = destination  # address in the IP header


class Netns:
    """A network namespace with loopback up, and with wine a Wine prefix whose
    wineserver runs inside it; removed by delete()."""

    def __init__(self, tag, wine=WINDOWS):
        global _count
        _count += 1
        self.name = f"wol-{tag}-{os.getpid()}-{_count}"
        self.env = dict(os.environ, WINEDEBUG=WINEDEBUG)
        self.prefix = self.layers = None
        subprocess.run(["ip", "netns", "add", self.name], check=True)
        try:
            self.ip("link", "set", "lo", "up")
            if wine:
                # The template below, read only, and what Wine writes above it,
                # in a folder of the namespace's own: a prefix holds 1.3 GB,
                # which a copy for each namespace would write again.
                self.layers = tempfile.mkdtemp(prefix=f"{self.name}-")
                for layer in ["prefix", "upper", "work"]:
                    os.mkdir(os.path.join(self.layers, layer))
                self.prefix = os.path.join(self.layers, "prefix")
                subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                                f"lowerdir={_wine_template()},upperdir={self.layers}/upper,"
                                f"workdir={self.layers}/work", self.prefix], check=True)
                self.env["WINEPREFIX"] = self.prefix
                self.exec("wineserver", "--persistent")
                # Wine's background processes inherit the standard streams of
                # the program that starts them: start them now, so that they
                # do not keep a test's pipes open.
                self.exec(WINE, "wineboot")
        except BaseException:
            self.delete()
            raise

    def delete(self):
        if self.prefix and os.path.ismount(self.prefix):
            self.exec("wineserver", "--kill", check=False, confirm_wineserver=False)
            self.exec("wineserver", "--wait", check=False, confirm_wineserver=False)
            # Lazily, where a process outlived its wineserver: the template
            # below is never deleted through the mount.
            subprocess.run(["umount", "--lazy", self.prefix], check=False)
        if self.layers:
            shutil.rmtree(self.layers, ignore_errors=True)
        subprocess.run(["ip", "netns", "del", self.name], check=False)

    def check_wineserver_is_here(self):
        """Wine's sockets belong to its wineserver, and live in the namespace
        the wineserver runs in: refuse to run Wine unless that is this one."""
        here = os.stat(f"/run/netns/{self.name}")
        for pid in wineservers(self.prefix):
            there = os.stat(f"/proc/{pid}/ns/net")
            if (there.st_dev, there.st_ino) != (here.st_dev, here.st_ino):
                raise RuntimeError(f"the wineserver of {self.prefix} (pid {pid}) runs outside "
                                   f"the namespace {self.name}: its sockets would be elsewhere")

    def _in_namespace(self, command, confirm_wineserver=True, wine=None):
        # Any command of a namespace with a prefix may start Wine (script
        # starts wol.exe on a terminal), unless wine says otherwise.
        if self.prefix and confirm_wineserver:
            self.check_wineserver_is_here()
        wine = self.prefix is not None if wine is None else wine
        return ["ip", "netns", "exec", self.name, *(i386_emulation() if wine else []), *command]

    def exec(self, *command, check=True, confirm_wineserver=True, wine=None):
        """Runs a command here, its output shown nowhere; check raises if
        it fails."""
        wine = self.prefix is not None if wine is None else wine
        command = self._in_namespace(command, confirm_wineserver, wine)
        proc, _, err = self._started(command, wine, self.env, timeout=120)
        if check and proc.returncode != 0:
            raise subprocess.CalledProcessError(proc.returncode, command, stderr=err)

    def _started(self, command, wine, env, closed=None, merged=False, cwd=None, timeout=60):
        """Runs a command, started again while Wine abandons its start before
        the program runs (with wine, at most WINE_STARTS starts); returns the
        last run and what it wrote to stdout and stderr, without Wine's own
        lines. The streams go to files, not pipes, which the background
        processes that Wine starts would hold open; closed ("stdout" or
        "stderr") makes that stream a pipe whose reading end is closed before
        the program starts."""
        for start in range(1, (WINE_STARTS if wine else 1) + 1):
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                streams = {"stdout": out, "stderr": subprocess.STDOUT if merged else err}
                if closed:
                    reader, streams[closed] = os.pipe()
                    os.close(reader)
                try:
                    proc = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, cwd=cwd,
                                          timeout=timeout, check=False, **streams)
                finally:
                    if closed:
                        os.close(streams[closed])
                texts = []
                for stream in (out, err):
                    stream.seek(0)
                    texts.append(stream.read().decode("utf-8"))
            if not (wine and failed_to_start(proc.returncode, texts[0] + texts[1], start,
                                             self.prefix)):
                break
        return proc, *(WINE_LINE.sub("", text) for text in texts)

    def ip(self, *args):
        subprocess.run(["ip", "-n", self.name, *args], check=True)

    def sysctl(self, key, value):
        self.exec("sysctl", "-qw", f"{key}={value}", wine=False)

    def nft(self, command):
        self.exec("nft", command, wine=False)

    def receiver(self, address="127.0.0.1", port=0):
        """A UDP socket inside the namespace; it reports each datagram's destination."""
        with open(f"/run/netns/{self.name}") as there, open("/proc/self/ns/net") as here:
            _setns(there.fileno())
            try:
                sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            finally:
                _setns(here.fileno())
        sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        sock.bind((address, port))
        return sock

    def run(self, program, *args, emulator=None, **kwargs):
        """Runs a build of wol here (see wol_command)."""
        return self.run_command(*wol_command(program, emulator), *args, **kwargs)

    def run_command(self, *command, merged=False, closed=None, env=None, cwd=None):
        """Runs a command here, in the folder cwd if given; merged puts stderr
        into stdout, in order; closed ("stdout" or "stderr") makes that
        stream a pipe whose reading end is closed before the program starts."""
        proc, out, err = self._started(self._in_namespace(command), self.prefix is not None,
                                       dict(self.env, **(env or {})), closed, merged, cwd)
        return Run(proc.returncode, out, err)

    def wol(self, *args, **kwargs):
        return self.run(WOL, *args, **kwargs)

    def on_terminal(self, *command, env=None, cwd=None):
        """Runs a command here with both streams on a UTF-8 terminal (for
        Windows programs, a console); returns its status and the text shown.
        The terminal is wide, so that Wine's console does not break lines."""
        command = "stty cols 500 && exec " + shlex.join(command)
        run = self.run_command("script", "--quiet", "--return", "--command", command,
                               "/dev/null", merged=True, cwd=cwd,
                               env=dict({"LANG": "C.UTF-8"}, **(env or {})))
        return run.status, screen(run.out)

    def wol_to_slow_reader(self, *args, delay, stop=0, pipe_size=None, prefix=()):
        """Runs wol here with standard output a pipe whose writing end is
        non-blocking: on Linux an O_NONBLOCK pipe, of pipe_size bytes if
        given; under Wine a PIPE_NOWAIT one of 4 KiB, made by the fixture
        that WOL_NOWAIT_PIPE names. The pipe is read from `delay` seconds
        after the start until wol closes it (within a minute), or until
        `stop` bytes have come, when its reader goes away. Returns the run,
        with the CPU seconds that wol had used, by then, in run.cpu: at the
        end of the delay, while it waited for room. prefix goes before wol's
        command (strace, say)."""
        if WINDOWS:
            return self._through_nowait_pipe(args, delay, stop)
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        if pipe_size:
            fcntl.fcntl(writer, F_SETPIPE_SZ, pipe_size)
        with tempfile.TemporaryFile() as err:
            try:
                proc = subprocess.Popen(self._in_namespace([*prefix, *wol_command(WOL), *args]),
                                        stdin=subprocess.DEVNULL, stdout=writer, stderr=err,
                                        env=self.env)
            finally:
                os.close(writer)
            out, deadline = b"", time.monotonic() + delay + 60
            try:
                cpu = cpu_after(delay, WOL)
                while time.monotonic() < deadline and (not stop or len(out) < stop):
                    if select.select([reader], [], [], 1)[0]:
                        chunk = os.read(reader, stop - len(out) if stop else 65536)
                        if not chunk:
                            break
                        out += chunk
            finally:
                os.close(reader)
                try:
                    status = proc.wait(timeout=max(deadline - time.monotonic(), 1))
                finally:
                    if proc.poll() is None:
                        proc.kill()
            err.seek(0)
            run = Run(status, out.decode("utf-8"), err.read().decode("utf-8"))
        run.cpu = cpu
        return run

    def wol_to_full_pipe(self, *args, prefix=(), env=None):
        """Runs wol here with standard output a non-blocking pipe of 4 KiB
        that nobody reads while it runs, within 10 seconds; returns the run,
        with what the pipe holds. prefix goes before wol's command; env adds
        to its environment."""
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        try:
            with tempfile.TemporaryFile() as err:
                try:
                    proc = subprocess.run(self._in_namespace([*prefix, *wol_command(WOL), *args]),
                                          stdin=subprocess.DEVNULL, stdout=writer, stderr=err,
                                          env=dict(self.env, **(env or {})), timeout=10)
                finally:
                    os.close(writer)
                os.set_blocking(reader, False)
                out = b""
                while select.select([reader], [], [], 0)[0] and (chunk := os.read(reader, 65536)):
                    out += chunk
                err.seek(0)
                return Run(proc.returncode, out.decode("utf-8"), err.read().decode("utf-8"))
        finally:
            os.close(reader)

    @contextlib.contextmanager
    def wol_held(self, *args):
        """Runs wol here with standard output a pipe of 4 KiB that nobody
        reads, and gives its process once wol has written there, held in a
        write while the pipe is full (args must make it write more); ends it
        after, within 10 seconds."""
        reader, writer = os.pipe()
        fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        proc = subprocess.Popen(self._in_namespace([*wol_command(WOL), *args]),
                                stdin=subprocess.DEVNULL, stdout=writer,
                                stderr=subprocess.DEVNULL)
        os.close(writer)
        try:
            if not select.select([reader], [], [], 10)[0]:
                raise AssertionError("wol wrote nothing within 10 seconds")
            yield proc
        finally:
            os.close(reader)  # its writes fail from here on, and it ends
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def _through_nowait_pipe(self, args, delay, stop):
        fixture = os.environ["WOL_NOWAIT_PIPE"]
        command = self._in_namespace([*wol_command(fixture), str(int(delay * 1000)), str(stop),
                                      WOL, *args])
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    env=self.env)
            try:
                cpu = cpu_after(delay, WOL, fixture)
                proc.wait(timeout=delay + 60)
            finally:
                if proc.poll() is None:
                    proc.kill()
            texts = []
            for stream in (out, err):
                stream.seek(0)
                texts.append(WINE_LINE.sub("", stream.read().decode("utf-8")))
        # (msvcrt ends the fixture's line with CR LF.)
        said, status = re.fullmatch(r"(.*)status (\d+)\r\n", texts[1], re.S).groups()
        run = Run(int(status), texts[0], said)
        run.cpu = cpu
        return run

    def wol_on_terminal(self, *args):
        """Runs wol on a UTF-8 terminal; returns its status and the text shown."""
        return self.on_terminal(*wol_command(WOL), *args)


# How Wine abandons a start before the program runs. Debian 12's Wine has no
# preloader to keep the address of its shared user data free, and now and
# then the kernel puts something there first: Wine ends with status 1 and
# this line alone. Now and then a DLL of Wine's own fails its
# initialisation: Wine ends with the low byte of STATUS_DLL_INIT_FAILED
# (0xC0000142) and these two lines, the first naming the DLL.
SHARED_USER_DATA = re.compile(r"err:virtual:virtual_alloc_first_teb wine: failed to map the "
                              r"shared user data: c0000018")
DLL_INIT = re.compile(r'[0-9a-f]{4}:err:module:LdrInitializeThunk "([^"]+)" failed to '
                      r"initialize, aborting")
DLLS_INIT = re.compile(r"[0-9a-f]{4}:err:module:LdrInitializeThunk Initializing dlls for .* "
                       r"failed, status c0000142")
DLL_INIT_FAILED = 0xC0000142 & 0xFF
# And now and then, on a loaded machine, the program loses its connection to
# the wineserver before it runs: Wine ends with status 1 and this line alone.
LOST_SERVER = re.compile(r"wine client error:[0-9a-f]+: \w+: Connection reset by peer")


def wine_abandoned(status, output, prefix):
    """Wine's line, if a run ended because Wine abandoned the start before
    the program ran, by its exact status and lines; else None. A DLL that
    fails its initialisation is Wine's if the prefix's system folder holds
    it: the program's own DLLs are the program's failure."""
    lines = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\r", "", output).splitlines()
    if not lines:
        return None
    if status == 1 and all(SHARED_USER_DATA.fullmatch(line) for line in lines):
        return lines[0]
    if status == 1 and len(lines) == 1 and LOST_SERVER.fullmatch(lines[0]):
        return lines[0]
    if status == DLL_INIT_FAILED and len(lines) == 2 and DLLS_INIT.fullmatch(lines[1]):
        dll = DLL_INIT.fullmatch(lines[0])
        system = [os.path.join(prefix or "", "drive_c", "windows", folder, dll[1].lower())
                  for folder in ("system32", "syswow64")] if dll else []
        if any(os.path.isfile(path) for path in system):
            return lines[0]
    return None


def failed_to_start(status, output, start, prefix):
    """Whether Wine abandoned the start-th start of a run before the program
    ran (see wine_abandoned), so that the run may start again: it says so.
    A run the program answered, whatever its status, never starts again."""
    abandoned = wine_abandoned(status, output, prefix)
    if abandoned is None:
        return False
    more = start < WINE_STARTS
    print(f"harness: Wine failed to start ({abandoned})"
          + (f"; starting it again ({start + 1} of {WINE_STARTS})" if more else ""),
          file=sys.stderr)
    return more


def cpu_after(delay, program, but=None):
    """The CPU seconds used, `delay` seconds from now, by the process that
    runs a program (its path among its arguments, and not that of `but`):
    the test's namespace of processes holds that one alone."""
    time.sleep(delay)
    tick = os.sysconf("SC_CLK_TCK")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if program.encode() in argv and (but is None or but.encode() not in argv):
            return (int(fields[11]) + int(fields[12])) / tick
    raise AssertionError(f"{program} ran no more {delay} seconds on")


def screen(output):
    """The lines that a terminal's output leaves on it. Wine's console
    redraws the line it writes on, from its start, at each write: a
    carriage return goes back to the line's start, and what follows writes
    over it. Of the other control sequences, only the erasing of the rest of
    a line changes what shows."""
    lines, row, column = [""], 0, 0
    for control, text in re.findall(r"(\x1b\[[0-9;?]*[A-Za-z]|\r|\n)|([^\x1b\r\n]+)", output):
        line = lines[row]
        if text:
            lines[row] = line[:column].ljust(column) + text + line[column + len(text):]
            column += len(text)
        elif control == "\r":
            column = 0
        elif control == "\n":
            row, column = row + 1, 0
            lines[row:row + 1] = lines[row:row + 1] or [""]
        elif control in ("\x1b[K", "\x1b[0K"):
            lines[row] = line[:column]
    return "\n".join(lines)


def type_at_prompt(command, keys, prompt, env, cwd=None):
    """Starts an interactive shell (command) at a pseudo-terminal, types the
    keys once what it shows matches the prompt (a regular expression, at the
    end), and returns all it showed when it has exited, within 20 seconds."""
    leader, follower = pty.openpty()
    proc = subprocess.Popen(command, stdin=follower, stdout=follower, stderr=follower, env=env,
                            cwd=cwd, start_new_session=True)
    os.close(follower)
    shown, typed, deadline = b"", False, time.monotonic() + 20
    try:
        # Until the shell has ended and nothing it wrote is left unread: on
        # a busy machine the last of it is still to be read when it ends.
        while time.monotonic() < deadline:
            if not select.select([leader], [], [], 0.2)[0]:
                if proc.poll() is not None:
                    break
                continue
            try:
                shown += os.read(leader, 65536)
            except OSError:
                break
            if not typed and re.search(prompt, shown):
                os.write(leader, keys)
                typed = True
        proc.wait(timeout=5)
    finally:
        os.close(leader)
        if proc.poll() is None:
            proc.kill()
    return shown.decode("utf-8", "replace").replace("\r", "")


_i386_emulator = None


def i386_emulator():
    """The qemu-user that runs 32-bit x86 programs in Wine's place, or ""
    where the kernel runs them itself or no 32-bit Wine is installed."""
    global _i386_emulator
    if _i386_emulator is None:
        _i386_emulator = ""
        try:
            subprocess.run([WINE32, "--version"], capture_output=True, check=True)
        except FileNotFoundError:
            pass
        except OSError as error:
            if error.errno != errno.ENOEXEC:
                raise
            qemu = shutil.which("qemu-i386-static")
            version = subprocess.run([qemu, "--version"], capture_output=True, text=True,
                                     check=True).stdout if qemu else ""
            found = re.search(r"version (\d+)\.", version)
            # Debian 12's 7.2 takes a minute to start Wine, 10.0 a third of
            # a second.
            if not found or int(found[1]) < 10:
                raise RuntimeError("this kernel runs no 32-bit x86 programs, and 32-bit Wine "
                                   "needs qemu-i386-static 10 or later in their place: "
                                   "run scripts/install-deps.sh test") from error
            _i386_emulator = qemu
    return _i386_emulator


def i386_emulation():
    """What goes before a command that may start Wine: nothing, or a user
    namespace whose binfmt_misc hands 32-bit x86 programs to qemu-user."""
    if not i386_emulator():
        return []
    register = f":wol-i386:M::{I386_ELF[0]}:{I386_ELF[1]}:{i386_emulator()}:F"
    return ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
            f'mount -t binfmt_misc binfmt_misc {BINFMT} && printf %s "$0" >{BINFMT}/register '
            '&& exec "$@"', register]


def wineservers(prefix):
    """The processes of the wineservers running for a Wine prefix."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if comm.startswith("wineserver") and f"WINEPREFIX={prefix}".encode() in env:
            found.append(int(pid))
    return found


_template = os.environ.get("WOL_WINE_TEMPLATE")


def make_wine_template(path):
    """Makes a Wine prefix in the folder, in a namespace of its own."""
    ns = Netns("wineboot", wine=False)
    try:
        ns.env["WINEPREFIX"] = path
        ns.exec(WINE, "wineboot", "--init", wine=True)
        ns.exec("wineserver", "--wait", wine=True)
    finally:
        ns.delete()


def _wine_template():
    """The Wine prefix to copy: the one WOL_WINE_TEMPLATE names, or one made
    once for this process."""
    global _template
    if _template is None:
        path = tempfile.mkdtemp(prefix="wol-wine-template-")
        atexit.register(shutil.rmtree, path, ignore_errors=True)
        make_wine_template(path)
        _template = path
    return _template


def receive(sock, expected=0, quiet=0.3):
    """The datagrams that arrived on the socket, at most 100. The program
    that sent them has ended, so they are there already: with `expected`
    more than 0, this returns once that many have come (or after 5
    seconds), with any others already waiting; with none expected, only
    after the socket has stayed quiet for `quiet` seconds, as a check that
    nothing arrives must."""
    datagrams = []
    deadline = time.monotonic() + 5
    while len(datagrams) < 100 and time.monotonic() < deadline:
        wait = quiet if not expected else 0 if len(datagrams) >= expected else 0.1
        if not select.select([sock], [], [], wait)[0]:
            if not expected or len(datagrams) >= expected:
                break
            continue
        payload, ancillary, _, source = sock.recvmsg(2048, 64)
        destination = None
        for level, kind, data in ancillary:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                destination = socket.inet_ntoa(struct.unpack("i4s4s", data)[2])
        datagrams.append(Datagram(payload, source, destination))
    return datagrams


if __name__ == "__main__" and sys.argv[1] == "--wine-template":
    shutil.rmtree(sys.argv[2], ignore_errors=True)
    os.makedirs(sys.argv[2])
    make_wine_template(sys.argv[2])
elif __name__ == "__main__":
    ns = Netns("run", wine=sys.argv[1].endswith(".exe"))
    try:
        run = ns.run(*sys.argv[1:], merged=True)
    finally:
        ns.delete()
    sys.stdout.write(run.out)
    sys.exit(run.status)
