"""The harness's own safeguard: it runs nothing under Wine while the prefix's
wineserver, which owns every socket, is in another network namespace."""
import unittest

from harness import WINE, Netns


class WineCheck(unittest.TestCase):
    def test_a_wineserver_in_another_namespace_is_refused(self):
        here = Netns("here", wine=True)
        elsewhere = Netns("elsewhere", wine=False)
        try:
            # At home: no complaint, and the command runs to its own status.
            self.assertEqual(here.run_command(WINE, "cmd", "/c", "exit", "7").status, 7)
            # The same prefix, its wineserver now started in the other namespace.
            here.exec("wineserver", "--kill", checked=False)
            here.exec("wineserver", "--wait", checked=False)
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


if __name__ == "__main__":
    unittest.main()
