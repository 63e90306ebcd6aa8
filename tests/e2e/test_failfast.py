"""Programs built as wol.exe is, its stack protector runtime included, that
break the protector's and the checked calls' rules: under Wine each ends at
its fault with a failure status, writing nothing after it and running no
exit handler. Within the rules, the same programs run to their end."""
import os
import re
import time
import unittest

from harness import Netns

FAULTS = os.environ["WOL_FAULTS"]  # the folder of the programs
# How Windows ends a process whose stack check failed; Wine ends
# RaiseFailFastException with the generic fail-fast status instead.
FAIL_FAST = {0xC0000409, 0xC0000602}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class FailFast(unittest.TestCase):
    def test_a_broken_check_ends_the_program_at_its_fault(self):
        # (program, bytes written into its 16-byte buffer, output, statuses)
        cases = [
            ("smash_stack", "8", "before\nafter\nexit handler\n", {0}),
            ("smash_stack", "64", "before\n", FAIL_FAST),
            ("overflow_memcpy", "8", "before\nafter\nexit handler\n", {0}),
            ("overflow_memcpy", "17", "before\n", FAIL_FAST),
        ]
        ns = Netns("failfast", wine=True)
        try:
            for program, size, output, statuses in cases:
                with self.subTest(program=program, size=size):
                    exe = windows_path(os.path.join(FAULTS, f"{program}.exe"))
                    start = time.monotonic()
                    run = ns.run(os.path.join(FAULTS, "exit_status.exe"), exe, size)
                    self.assertLess(time.monotonic() - start, 10)
                    shown = re.fullmatch(r"(.*)status 0x([0-9a-f]{8})\r\n", run.out, re.S)
                    self.assertIsNotNone(shown, run.out)
                    self.assertEqual((run.status, shown[1], run.err), (0, output, ""))
                    self.assertIn(int(shown[2], 16), statuses)
        finally:
            ns.delete()


if __name__ == "__main__":
    unittest.main()
