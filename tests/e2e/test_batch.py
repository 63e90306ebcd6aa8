"""The READMEs' batch examples, as a user of a Chinese Windows saves them:
in the console's code page (ANSI, 936), run by cmd at a console under Wine
with a Chinese locale. The adapter name reaches wol.exe intact, and so do
the echo lines and wol.exe's messages on the screen, in order and nothing
else. And their check of a download in cmd, typed at its prompt.

The other way the READMEs give, UTF-8 with `chcp 65001 >nul` first, is not
tested: Wine's cmd reads a batch file in the ANSI code page whatever chcp
says, where Windows reads each line in the console's current one."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

from harness import UNREACHABLE, WINDOWS, WINE, WOL, Netns, require_wol

require_wol()
if not WINDOWS:
    sys.exit(f"test_batch runs wol.exe, not {WOL}")

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
READMES = ["README.md", "README.zh-CN.md"]


def readme_text(readme):
    with open(os.path.join(SOURCE, readme), encoding="utf-8") as f:
        return f.read()


def batch_examples(readme):
    return re.findall(r"^```bat\n(.*?)^```$", readme_text(readme), re.M | re.S)


def certutil_checks(readme):
    """The checksum check in cmd, which the page on checking a download gives."""
    page = os.path.join("docs", "verify" + readme.removeprefix("README"))
    return re.findall(r"^for /f %s in \('certutil .*$", readme_text(page), re.M)


def wine_version():
    run = subprocess.run([WINE, "--version"], capture_output=True, text=True, check=True)
    return int(re.match(r"wine-(\d+)", run.stdout)[1])


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def shown_lines(example):
    """What the console must show of an example run on a machine whose
    network reaches nothing: wol.exe's messages and report lines, and what
    the echo commands say, with the status 1 of a failed run."""
    lines = []
    for line in example.splitlines():
        name = re.search(r'-iface "([^"]*)"', line)
        if line.startswith("wol.exe") and name:
            lines.append(f'创建 UDP 连接失败: 找不到网卡 "{name[1]}": '
                         "route ip+net: no such network interface")
        elif line.startswith("wol.exe"):
            # 192.168.1.0/24 is not reachable from the test's namespace.
            lines.append(re.compile(r"发送失败 \(aa:bb:cc:dd:ee:ff\): write udp4 0\.0\.0\.0:\d+->"
                                    rf"192\.168\.1\.255:9: wsasendto: {UNREACHABLE}"))
            if ">" not in line:
                lines.append("已向 aa:bb:cc:dd:ee:ff 发送 0 个魔术包 -> 192.168.1.255:9")
        elif line.startswith("type wol.log"):
            lines.append("已向 aa:bb:cc:dd:ee:ff 发送 0 个魔术包 -> 192.168.1.255:9")
        elif line.startswith("chcp "):
            lines.append(f"当前代码页: {line.split()[1]}")  # as Wine's chcp says it
        for echoed in re.findall(r"\becho (.*)$", line):
            lines.append(echoed.replace("%errorlevel%", "1"))
    return lines


class BatchFiles(unittest.TestCase):
    def test_the_readmes_examples_saved_as_ansi(self):
        ns = Netns("batch")
        try:
            folder = os.path.join(ns.prefix, "drive_c", "wol")
            os.makedirs(folder)
            shutil.copy(WOL, folder)
            for readme in READMES:
                for number, example in enumerate(batch_examples(readme)):
                    with self.subTest(readme=readme, example=number):
                        name = f"example{number}.bat"
                        with open(os.path.join(folder, name), "wb") as f:
                            f.write(example.replace("\n", "\r\n").encode("gbk"))
                        # In C:\wol, where wol.exe is.
                        _, shown = ns.on_terminal(WINE, "cmd", "/c", name, cwd=folder,
                                                  env={"LC_ALL": "zh_CN.UTF-8"})
                        # All but the blank lines and the commands cmd echoes.
                        shown = [line for line in shown.splitlines()
                                 if line and not line.startswith("C:\\wol>")]
                        expected = shown_lines(example)
                        self.assertEqual(len(shown), len(expected), shown)
                        for line, want in zip(shown, expected):
                            if isinstance(want, str):
                                self.assertEqual(line, want)
                            else:
                                self.assertTrue(want.fullmatch(line),
                                                f"{line!r} is not {want.pattern}")
        finally:
            ns.delete()

    def test_the_readmes_checksum_check_typed_in_cmd(self):
        """The line shows the line of SHA256SUMS that holds the file's sum and
        name, and nothing for the sum of another file or of a damaged one.
        certutil is a stand-in that writes what Windows 10's does, as Wine's
        computes nothing; Wine's findstr ignores /b, and reads no files
        before Wine 9."""
        if wine_version() < 9:
            self.skipTest("Wine's findstr reads no files before Wine 9")
        ns = Netns("certutil")
        try:
            folder = os.path.join(ns.prefix, "drive_c", "wol")
            os.makedirs(folder)
            for readme in READMES:
                [line] = certutil_checks(readme)
                name = re.search(r"-hashfile (\S+) SHA256", line)[1]
                other = name.replace("win64", "win32")
                sums = {name: sha256(b"intact"), other: sha256(b"other")}
                with open(os.path.join(folder, "SHA256SUMS"), "w") as f:
                    f.writelines(f"{sums[file]}  {file}\n" for file in sorted(sums))
                with open(os.path.join(folder, "typed.txt"), "w") as f:
                    f.write(line + "\r\nexit\r\n")
                for written, expected in [(sums[name], [f"{sums[name]}  {name}"]),
                                          (sums[other], []), (sha256(b"damaged"), [])]:
                    with self.subTest(readme=readme, written=written):
                        with open(os.path.join(folder, "certutil.bat"), "w") as f:
                            f.write(f"@echo SHA256 hash of %2:\r\n@echo {written}\r\n"
                                    "@echo CertUtil: -hashfile command completed successfully."
                                    "\r\n")
                        run = ns.run_command("sh", "-c", '"$0" cmd <typed.txt', WINE,
                                             cwd=folder)
                        # What it shows after cmd's banner and prompts.
                        shown = [re.sub(r"^C:\\wol>", "", text)
                                 for text in run.out.splitlines()[1:]]
                        self.assertEqual([text for text in shown if text], expected, run.out)
        finally:
            ns.delete()

    def test_each_readme_has_examples_that_run_wol_exe(self):
        for readme in READMES:
            examples = batch_examples(readme)
            self.assertGreaterEqual(len(examples), 3, readme)
            self.assertTrue(all("wol.exe" in example for example in examples), readme)


if __name__ == "__main__":
    unittest.main()
