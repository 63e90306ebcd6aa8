"""Throwaway Debian systems, so that no test installs anything into the
machine it runs on, and each finds a Debian as a user's is.

A root is one Debian release of one kind (KINDS), made by mmdebstrap from
Debian's mirror into a tarball in the build folder, once a run (or once a
week, while its recipe stays the same), and unpacked afresh for each test in
the sandbox's /tmp (tests/sandbox.sh), where commands enter it by chroot.
Inside, a test is its root, or one of its users.

    roots.py FOLDER    makes the tarballs in FOLDER; in a sandbox with the
                       network, as root or as any user (test package_roots)
"""
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import pages

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FOLDER = os.environ.get("WOL_ROOTS", "")
# The Debian releases a user of the pages has, by version.
RELEASES = {"12": "bookworm", "13": "trixie"}
with open("/etc/os-release") as _f:
    HOST = re.search(r"^VERSION_CODENAME=(\S+)$", _f.read(), re.M)[1]

# What a kind of root holds, as mmdebstrap's arguments; $SOURCE is the
# source tree, $FOLDER the folder of the tarballs, $RELEASE the release.
KINDS = {
    # A Debian as a user has it, with the shells, the manual and the
    # completion that the pages speak of, and autopkgtest, with what the
    # Debian package's own test needs. bash-completion's .deb is kept beside
    # the tarball, for the tests that install it after wol.
    "system": ["--variant=apt",
               "--include=bash-completion,man-db,zsh,fish,autopkgtest,iproute2,python3",
               '--customize-hook=cp "$1"/var/cache/apt/archives/bash-completion_*.deb '
               '"$FOLDER/bash-completion-$RELEASE.deb"'],
    # The same, with what the README's first command installs
    # (scripts/install-deps.sh), for the pages' builds from the source tree.
    "source": ["--variant=apt",
               "--include=bash-completion,man-db,zsh,fish",
               '--customize-hook=mkdir -p "$1/tmp/wol/scripts" "$1/tmp/wol/cmake" && '
               'cp "$SOURCE/scripts/install-deps.sh" "$SOURCE/scripts/targets.sh" '
               '"$1/tmp/wol/scripts/" && cp "$SOURCE/cmake/targets.txt" "$1/tmp/wol/cmake/"',
               "--chrooted-customize-hook=/tmp/wol/scripts/install-deps.sh >/dev/null",
               '--customize-hook=rm -r "$1/tmp/wol"'],
    # A clean system to build the Debian source package in: build-essential
    # and its Build-Depends, as apt reads them from debian/control.
    "build": ["--variant=buildd",
              '--customize-hook=mkdir -p "$1/tmp/wol/debian" && '
              'cp "$SOURCE/debian/control" "$1/tmp/wol/debian/"',
              "--chrooted-customize-hook=apt-get build-dep -y -qq /tmp/wol >/dev/null",
              '--customize-hook=rm -r "$1/tmp/wol"'],
}

def page_lines(count):
    """A hook that runs, as root, the first lines of the install page's
    block that installs what a distribution's build needs, as written
    (apt-get is told that each answer is yes)."""
    block = pages.blocks("docs/install.md", "### A distribution's build")[0]
    script = "\n".join(['export DEBIAN_FRONTEND=noninteractive APT_CONFIG=/tmp/wol-yes.conf',
                         """echo 'APT::Get::Assume-Yes "true";' >/tmp/wol-yes.conf""",
                         *block.lines[:count], "rm /tmp/wol-yes.conf"])
    return f"--chrooted-customize-hook=sh -ec {shlex.quote(script)}"


# A fresh Debian with what the install page says a distribution's build
# needs: to build, and to build and test.
KINDS["packaging"] = ["--variant=apt", page_lines(1)]
KINDS["packaging-tests"] = ["--variant=apt", page_lines(2)]
# The roots the tests use: each kind on the releases it is needed on.
# The Debian source package is built on the release of the machine, whose
# cross compilers build it for other machines too.
HOST_VERSION = next(version for version, name in RELEASES.items() if name == HOST)
ROOTS = [(kind, version) for kind in ["system", "source", "packaging", "packaging-tests"]
         for version in RELEASES] + [("build", HOST_VERSION)]
# A root made longer ago is made again: the mirror has moved on.
KEPT_DAYS = 7


def tarball(kind, version, folder=None):
    """A root's tarball, compressed with zstd: a root holds some hundred MB."""
    return os.path.join(folder or FOLDER, f"{kind}-{RELEASES[version]}.tar.zst")


def partial(path):
    """Where a tarball is made, before it takes its name (mmdebstrap chooses
    the format by the name's end)."""
    return path[:-len(".tar.zst")] + ".partial.tar.zst"


def mmdebstrap(kind, version, output, folder):
    """mmdebstrap's command for a root. As root of the sandbox (which, for
    a user, is a user namespace that maps the user's subordinate ids), in
    its root mode: it makes no device (the tarball holds them) and mounts
    no /sys (the sandbox's network is the machine's)."""
    values = {"SOURCE": os.path.abspath(SOURCE), "FOLDER": os.path.abspath(folder),
              "RELEASE": RELEASES[version]}
    arguments = [re.sub(r"\$(SOURCE|FOLDER|RELEASE)\b", lambda m: values[m[1]], argument)
                 for argument in KINDS[kind]]
    return ["mmdebstrap", "--quiet", "--mode=root", "--skip=output/mknod,chroot/mount/sys",
            "--dpkgopt=force-unsafe-io", '--aptopt=Acquire::Retries "3"', *arguments,
            RELEASES[version], output]


def recipe(kind, version, folder):
    """What makes a root: mmdebstrap's command and the files of the source
    that it copies in."""
    command = mmdebstrap(kind, version, "", folder)
    text = "\0".join(command)
    for name in re.findall(r'"\$SOURCE/([^"]+)"', " ".join(KINDS[kind])):
        with open(os.path.join(SOURCE, name), "rb") as f:
            text += f"\0{name} {hashlib.sha256(f.read()).hexdigest()}"
    return text


def make(folder):
    """Makes each root whose tarball is missing, stale or of another recipe,
    all at once; fails with mmdebstrap's last lines if one fails."""
    os.makedirs(folder, exist_ok=True)
    started = []
    for kind, version in ROOTS:
        path = tarball(kind, version, folder)
        wanted = recipe(kind, version, folder)
        try:
            with open(path + ".recipe") as f:
                fresh = f.read() == wanted and time.time() - os.path.getmtime(path) < \
                    KEPT_DAYS * 86400
        except OSError:
            fresh = False
        if fresh:
            continue
        log = tempfile.TemporaryFile()
        started.append((path, wanted, log, subprocess.Popen(
            mmdebstrap(kind, version, partial(path), folder), stdout=log, stderr=log)))
    failed = False
    for path, wanted, log, proc in started:
        if proc.wait(timeout=1500) != 0:
            log.seek(0)
            print(f"roots.py: {os.path.basename(path)} was not made:\n"
                  + "\n".join(log.read().decode("utf-8", "replace").splitlines()[-20:]),
                  file=sys.stderr)
            failed = True
            continue
        os.replace(partial(path), path)
        with open(path + ".recipe", "w") as f:
            f.write(wanted)
        print(f"roots.py: made {os.path.basename(path)}")
    return 1 if failed else 0


def real_root():
    """Whether this process is the machine's root, not a user namespace's."""
    with open("/proc/self/uid_map") as f:
        return os.geteuid() == 0 and f.read().split() == ["0", "0", "4294967295"]


class Root:
    """A fresh copy of a root, removed by close(). Commands enter it by chroot
    in a mount namespace of their own, in which the root is a mount point (as
    the tools that make network namespaces need it) with the sandbox's /dev,
    its /proc, and a /sys of the network namespace they run in: those mounts
    are gone when the command ends."""

    def __init__(self, kind, version):
        self.version, self.release = version, RELEASES[version]
        self.path = tempfile.mkdtemp(prefix=f"wol-{kind}-{self.release}-")
        try:
            os.chmod(self.path, 0o755)
            subprocess.run(["tar", "-C", self.path, "-xf", tarball(kind, version),
                            "--exclude=./dev/*"], check=True)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def __str__(self):
        return f"Debian {self.version}"

    def file(self, path):
        """The path of a file of the root, seen from outside."""
        return os.path.join(self.path, path.lstrip("/"))

    def command(self, *command, user=None, cwd=None, env=None):
        """The command line that runs a command in the root, in the folder
        cwd (the user's home by default), as root or as the user named, with
        a clean environment."""
        home = "/root" if user is None else "/home/" + user
        env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "HOME": home, "USER": user or "root", "LANG": "C.UTF-8", "TERM": "dumb",
               **(env or {})}
        chroot = ["chroot", *([f"--userspec={user}:{user}"] if user else []), self.path,
                  "env", "-i", *(f"{k}={v}" for k, v in env.items()),
                  "sh", "-c", 'cd "$0" && exec "$@"', cwd or home, *command]
        return ["unshare", "--mount", "sh", "-c",
                'mount --bind "$0" "$0" && mount --rbind /dev "$0/dev" && '
                'mount -t proc proc "$0/proc" && mount -t sysfs sysfs "$0/sys" && exec "$@"',
                self.path, *chroot]

    def run(self, *command, user=None, cwd=None, env=None, check=True, timeout=300):
        """Runs a command in the root; returns the run, its output as text.
        check raises on a failure, with what it wrote."""
        run = subprocess.run(self.command(*command, user=user, cwd=cwd, env=env),
                             capture_output=True, text=True, timeout=timeout)
        if check and run.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed in {self}, status "
                                 f"{run.returncode}:\n{run.stdout}{run.stderr}")
        return run

    def sh(self, script, user=None, cwd=None, env=None, timeout=300):
        """Runs lines of a page in the root, as bash runs them; their output."""
        return self.run(*pages.BASH, script, user=user, cwd=cwd, env=env,
                        timeout=timeout).stdout

    def add_user(self, name, uid=1000):
        """An ordinary user, with a home made from /etc/skel, as a system's
        first user is (the smallest roots have no useradd)."""
        for table, line in [("passwd", f"{name}:x:{uid}:{uid}::/home/{name}:/bin/bash"),
                            ("group", f"{name}:x:{uid}:")]:
            with open(self.file(f"/etc/{table}"), "a") as f:
                f.write(line + "\n")
        home = self.file(f"/home/{name}")
        shutil.copytree(self.file("/etc/skel"), home, symlinks=True)
        self.run("chown", "-R", f"{name}:{name}", f"/home/{name}")

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(make(sys.argv[1]))
