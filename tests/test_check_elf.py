"""check_elf.py passes wol as built, and names each fault of a copy broken
in one place: every row of the table gives the finding it expects.

    WOL=STRIPPED WOL_LINK=LINK python3 -m unittest test_check_elf
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SHIPPED, LINK = os.environ["WOL"], os.environ["WOL_LINK"]
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_elf.py")
PT_GNU_STACK, PT_GNU_RELRO, PT_NULL = 0x6474E551, 0x6474E552, 0


def check(*args):
    run = subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def program_headers(data):
    """(offset of each program header, its type), for a 64- or 32-bit ELF."""
    wide = data[4] == 2
    phoff, = struct.unpack_from("<Q" if wide else "<I", data, 32 if wide else 28)
    size, count = struct.unpack_from("<HH", data, 54 if wide else 42)
    return [(phoff + i * size, struct.unpack_from("<I", data, phoff + i * size)[0])
            for i in range(count)]


def with_type(kind, new):
    """The program header of a kind made another kind."""
    def change(data):
        [at] = [at for at, found in program_headers(data) if found == kind]
        return data[:at] + struct.pack("<I", new) + data[at + 4:]
    return change


def with_stack_flags(flags):
    def change(data):
        [at] = [at for at, found in program_headers(data) if found == PT_GNU_STACK]
        flags_at = at + (4 if data[4] == 2 else 24)
        return data[:flags_at] + struct.pack("<I", flags) + data[flags_at + 4:]
    return change


class CheckElf(unittest.TestCase):
    def test_it_passes_wol_as_built(self):
        status, said = check(SHIPPED, "--static", LINK, "-fstack-protector-strong")
        self.assertEqual(status, 0, said)

    def test_it_names_each_fault(self):
        for change, linking, message in [
            # ELF type EXEC: a program at a fixed address.
            (lambda d: d[:16] + struct.pack("<H", 2) + d[18:], "--static",
             "type EXEC, not a position-independent executable"),
            (with_stack_flags(7), "--static", "stack RWE, not RW"),
            (with_type(PT_GNU_STACK, PT_NULL), "--static", "stack without a GNU_STACK header"),
            (with_type(PT_GNU_RELRO, PT_NULL), "--static",
             "no GNU_RELRO segment: relocated data stays writable"),
            (lambda d: d, "--dynamic", "linked statically"),
        ]:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as folder:
                broken = os.path.join(folder, "wol")
                with open(SHIPPED, "rb") as f:
                    data = change(f.read())
                with open(broken, "wb") as f:
                    f.write(data)
                status, said = check(broken, linking)
                self.assertEqual(status, 1, said)
                self.assertIn(f"{broken}: {message}", said)

    def test_it_names_a_switch_the_objects_were_not_compiled_with(self):
        status, said = check(SHIPPED, "--static", LINK, "-fno-such-switch")
        self.assertEqual(status, 1, said)
        self.assertIn("compiled without -fno-such-switch: GNU", said)


if __name__ == "__main__":
    unittest.main()
