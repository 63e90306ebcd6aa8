"""The harness's own safeguards: it runs nothing under Wine while the prefix's
wineserver, which owns every socket, is in another network namespace; and it
starts a run again when Wine abandoned the start before the program ran,
known by its exact status and lines, never when the program answered or its
own DLL failed."""
import contextlib
import io
import os
import subprocess
import tempfile
import unittest

from harness import DLL_INIT_FAILED, WINE, WINE_STARTS, Netns, wine_abandoned

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


class WineCheck(unittest.TestCase):
    def test_a_wineserver_in_another_namespace_is_refused(self):
        here = Netns("here", wine=True)
        elsewhere = Netns("elsewhere", wine=False)
        try:
            # At home: no complaint, and the command runs to its own status.
            self.assertEqual(here.run_command(WINE, "cmd", "/c", "exit", "7").status, 7)
            # The same prefix, its wineserver now started in the other namespace.
            here.exec("wineserver", "--kill", confirm_wineserver=False)
            here.exec("wineserver", "--wait", confirm_wineserver=False)
            elsewhere.env["WINEPREFIX"] = here.prefix
            elsewhere.exec("wineserver", "--persistent")
            for attempt in [lambda: here.run_command(WINE, "cmd", "/c", "exit"),
                            lambda: here.run_command("script", "-qc", f"{WINE} cmd /c exit"),
                            lambda: here.exec(WINE, "wineboot")]:
                with self.assertRaisesRegex(RuntimeError, "runs outside the namespace"):
                    attempt()
        finally:
            here.delete()
            elsewhere.delete()


class WineStartFailure(unittest.TestCase):
    """Wine's loader is made to fail as Debian 12's does now and then: a
    preloaded library takes the address of Wine's shared user data in the
    first starts it is told to."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.library = os.path.join(cls.folder.name, "take.so")
        subprocess.run(["gcc", "-shared", "-fPIC", "-o", cls.library,
                        os.path.join(FIXTURES, "take_shared_user_data.c")], check=True)
        cls.ns = Netns("start", wine=True)

    @classmethod
    def tearDownClass(cls):
        cls.ns.delete()
        cls.folder.cleanup()

    def run_taking(self, taken, *command):
        """Runs a command with the address taken in the first `taken` starts;
        returns the run, what the harness said, and the number of starts."""
        handle, starts = tempfile.mkstemp(dir=self.folder.name)
        os.close(handle)
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            run = self.ns.run_command(*command, env={
                "LD_PRELOAD": self.library, "WOL_STARTS": starts, "WOL_TAKE": str(taken)})
        with open(starts) as f:
            return run, said.getvalue(), len(f.read())

    def test_a_start_that_failed_is_made_again_and_said(self):
        failure = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
        run, said, starts = self.run_taking(1, WINE, "cmd", "/c", "echo", "ran")
        self.assertEqual((run.status, run.out, run.err, starts), (0, "ran\r\n", "", 2))
        self.assertEqual(said, f"harness: Wine failed to start ({failure}); starting it again "
                               f"(2 of {WINE_STARTS})\n")
        # Bounded: the last failure is the run's; Wine's line is the
        # harness's to say, not the program's output.
        run, said, starts = self.run_taking(WINE_STARTS, WINE, "cmd", "/c", "echo", "ran")
        self.assertEqual((run.status, run.out, run.err, starts), (1, "", "", WINE_STARTS))
        self.assertEqual(said.count("harness: Wine failed to start"), WINE_STARTS)

    def test_a_program_whose_own_dll_fails_is_not_made_again(self):
        handle, starts = tempfile.mkstemp(dir=self.folder.name)
        os.close(handle)
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            run = self.ns.run(os.environ["WOL_FAILS_INIT"], env={
                "WOL_STARTS": "Z:" + starts.replace("/", "\\")})
        with open(starts) as f:
            counted = len(f.read())
        # Wine's lines are not the program's output.
        self.assertEqual((run.status, run.out, run.err, said.getvalue(), counted),
                         (DLL_INIT_FAILED, "", "", "", 1))

    def test_wine_s_own_abandoned_starts_are_known_by_status_and_lines(self):
        teb = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"

        def dll(name):
            return (f'0104:err:module:LdrInitializeThunk "{name}" failed to initialize, aborting\n'
                    '0104:err:module:LdrInitializeThunk Initializing dlls for L"Z:\\\\wol.exe" '
                    "failed, status c0000142\n")
        lost = "wine client error:0: recvmsg: Connection reset by peer"
        cases = [
            (1, teb + "\n", teb),
            (1, lost + "\n", lost),
            (1, "worked\n" + lost + "\n", None),
            (2, lost + "\n", None),
            (3, teb + "\n", None),
            (1, teb + "\nwol wrote this\n", None),
            (DLL_INIT_FAILED, dll("kernelbase.dll"),
             '0104:err:module:LdrInitializeThunk "kernelbase.dll" failed to initialize, aborting'),
            (DLL_INIT_FAILED, dll("fails_init.dll"), None),
            (DLL_INIT_FAILED + 1, dll("kernelbase.dll"), None),
            (DLL_INIT_FAILED, dll("kernelbase.dll").split("\n")[0], None),
            (0, "", None),
        ]
        for status, output, abandoned in cases:
            with self.subTest(status=status, output=output):
                self.assertEqual(wine_abandoned(status, output, self.ns.prefix), abandoned)

    def test_a_lost_wineserver_is_known_by_its_line_alone(self):
        # The program writes Wine's line: alone, it is taken for Wine's and
        # the run is started again, at most twice more; after work of the
        # program's own, the failure is the program's.
        for args, status, out, starts in [([], 1, "", WINE_STARTS),
                                          (["work"], 1, "worked\n", 1)]:
            with self.subTest(args=args):
                handle, counted = tempfile.mkstemp(dir=self.folder.name)
                os.close(handle)
                said = io.StringIO()
                with contextlib.redirect_stderr(said):
                    run = self.ns.run(os.environ["WOL_LOSES_SERVER"], *args, env={
                        "WOL_STARTS": "Z:" + counted.replace("/", "\\")})
                with open(counted) as f:
                    self.assertEqual((run.status, run.out, len(f.read())), (status, out, starts))
                self.assertEqual(run.err, "wine client error:0: recvmsg: Connection reset by peer\n")
                self.assertEqual(said.getvalue().count("harness: Wine failed to start"),
                                 starts if starts > 1 else 0)

    def test_a_run_the_program_answered_is_never_made_again(self):
        for command, err in [(["cmd", "/c", "exit", "1"], ""),
                             (["cmd", "/c", "type", "nosuch"],
                              "File not found.\r\n\r\nFailed to open 'nosuch'\r\n")]:
            with self.subTest(command=command):
                run, said, starts = self.run_taking(0, WINE, *command)
                self.assertEqual((run.status, run.err, said, starts), (1, err, "", 1))


if __name__ == "__main__":
    unittest.main()
