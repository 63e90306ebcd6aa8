"""Debian's own install tester on the release .deb: piuparts installs,
removes and purges it on a fresh Debian 12 and 13 with bash-completion, and
finds the system as it was, bash-completion's file in its place. piuparts
needs the machine's root, which mounts and makes devices in its system,
and Debian's mirror (its sandbox has the network)."""
import os
import subprocess
import unittest

from roots import RELEASES, Root, real_root
from test_contents import NATIVE


class Piuparts(unittest.TestCase):
    @unittest.skipUnless(real_root(), "piuparts needs the machine's root, and this is a user "
                         "(root of a user namespace): run scripts/test.sh as root for it")
    def test_it_installs_and_purges_cleanly_beside_bash_completion(self):
        for release in RELEASES:
            with self.subTest(debian=release), Root("system", release) as root:
                log = os.path.join(root.path, "..", f"piuparts-{root.release}.log")
                # apt's debconf hook makes its scratch folder at the first
                # install, which every installed Debian has had, and a
                # system made by mmdebstrap has not.
                tested = subprocess.run(["piuparts", "--distribution", root.release,
                                         "--existing-chroot", root.path, "--no-upgrade-test",
                                         "--ignore=/var/cache/debconf/tmp.ci/",
                                         "--log-file", log, NATIVE.debs[0]],
                                        capture_output=True, text=True, timeout=900)
                self.assertEqual(tested.returncode, 0, tested.stdout[-3000:])
                self.assertIn("INFO: PASS: All tests.", tested.stdout)


if __name__ == "__main__":
    unittest.main()
