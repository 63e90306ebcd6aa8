"""scripts/sign-release.sh on copies of the release files in dist/, with keys
made for the test and thrown away: an OpenPGP key, a test CA and a
code-signing certificate under it. A signed release is checked as a user
checks it (gpgv, sqv, sha256sum, osslsigncode), fails those checks after a
flipped byte, signs again to the same bytes, gives back the tested programs
when the signature is removed, and still passes the program checks and the
Windows suites under Wine; bad keys are refused, leaving dist/ as it was."""
import concurrent.futures
import hashlib
import http.server
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

import harness
import pages
from test_contents import DIST, SOURCE, VERSION, WINDOWS

SIGN = os.path.join(SOURCE, "scripts", "sign-release.sh")
TESTS = os.path.join(SOURCE, "tests")
PASSWORD = "correct horse"
keys = None


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def certificate(folder, name, subject, extensions, days="1", dates=None):
    """A key and a certificate that the test CA signs, as PKCS#12 with the
    password; dates (start, end), as openssl ca takes them, for one of
    another time."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
            f"{name}.csr", "-subj", subject, cwd=folder)
    with open(os.path.join(folder, f"{name}.ext"), "w") as f:
        f.write(extensions)
    if dates:
        openssl("ca", "-batch", "-config", "ca.cnf", "-in", f"{name}.csr", "-out", f"{name}.pem",
                "-startdate", dates[0], "-enddate", dates[1], "-extfile", f"{name}.ext",
                "-notext", cwd=folder)
    else:
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", f"{name}.pem", "-days", days, "-extfile",
                f"{name}.ext", cwd=folder)
    openssl("pkcs12", "-export", "-inkey", f"{name}.key", "-in", f"{name}.pem", "-certfile",
            "ca.pem", "-out", f"{name}.p12", "-passout", "file:password", cwd=folder)
    return os.path.join(folder, f"{name}.p12")


class Keys:
    """The throwaway keys, in a folder of their own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="wol-keys-")
        self.gnupghome = os.path.join(self.folder, "gnupg")
        os.mkdir(self.gnupghome, 0o700)
        subprocess.run(["gpg", "--homedir", self.gnupghome, "--batch", "--pinentry-mode",
                        "loopback", "--passphrase", "", "--quick-gen-key",
                        "wol release test <wol-test@example.invalid>", "rsa3072", "sign", "1d"],
                       check=True, capture_output=True)
        listed = run("gpg", "--homedir", self.gnupghome, "--with-colons", "--list-keys").stdout
        self.fingerprint = re.search(r"^fpr:+([0-9A-F]{40}):", listed, re.M)[1]
        # The same key without its secret half.
        self.public_only = os.path.join(self.folder, "public-only")
        os.mkdir(self.public_only, 0o700)
        exported = subprocess.run(["gpg", "--homedir", self.gnupghome, "--export",
                                   self.fingerprint], capture_output=True, check=True).stdout
        subprocess.run(["gpg", "--homedir", self.public_only, "--batch", "--import"],
                       input=exported, check=True, capture_output=True)
        self.password = os.path.join(self.folder, "password")
        with open(self.password, "w") as f:
            f.write(PASSWORD + "\n")
        self.wrong_password = os.path.join(self.folder, "wrong-password")
        with open(self.wrong_password, "w") as f:
            f.write("incorrect horse\n")
        folder = self.folder
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                "ca.pem", "-subj", "/CN=wol test CA", "-days", "2", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
        self.ca = os.path.join(folder, "ca.pem")
        # openssl ca, for a certificate of dates in the past.
        for name, text in [("index.txt", ""), ("serial", "1000\n"), ("ca.cnf", CA_CONFIG)]:
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        signing = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
        self.pkcs12 = certificate(folder, "signer", "/CN=wol test signer",
                                  signing + "extendedKeyUsage=codeSigning\n")
        self.expired = certificate(folder, "expired", "/CN=wol expired signer",
                                   signing + "extendedKeyUsage=codeSigning\n",
                                   dates=("20250101000000Z", "20250102000000Z"))
        self.server_only = certificate(folder, "server", "/CN=wol server",
                                       signing + "extendedKeyUsage=serverAuth\n")
        self.tsa = certificate(folder, "tsa", "/CN=wol test time-stamp authority",
                               signing + "extendedKeyUsage=critical,timeStamping\n")
        with open(os.path.join(folder, "tsa.cnf"), "w") as f:
            f.write(TSA_CONFIG.format(folder=folder))
        with open(os.path.join(folder, "tsa-serial"), "w") as f:
            f.write("01\n")

    def remove(self):
        for home in [self.gnupghome, self.public_only]:
            subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True)
        shutil.rmtree(self.folder, ignore_errors=True)


CA_CONFIG = """[ca]
default_ca = test
[test]
dir = .
database = index.txt
serial = serial
new_certs_dir = .
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
[any]
commonName = supplied
"""
TSA_CONFIG = """[tsa]
default_tsa = test
[test]
serial = {folder}/tsa-serial
signer_cert = {folder}/tsa.pem
signer_key = {folder}/tsa.key
certs = {folder}/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def setUpModule():
    global keys
    keys = Keys()


def tearDownModule():
    keys.remove()


def sign_command(dist, *, gnupghome=None, key=None, pkcs12=None, password=None,
                 timestamp=None):
    """The signing step for a dist folder with the test's keys, or with the
    ones given."""
    command = [SIGN, "--gnupghome", gnupghome or keys.gnupghome, "--key",
               key or keys.fingerprint, "--pkcs12", pkcs12 or keys.pkcs12, "--password-file",
               password or keys.password]
    if timestamp:
        command += ["--timestamp", timestamp]
    return [*command, dist]


def sign(dist, **keys_given):
    return run(*sign_command(dist, **keys_given))


def copy_of_dist(folder):
    copy = os.path.join(folder, "dist")
    shutil.copytree(DIST, copy)
    return copy


def contents(folder):
    """{name: bytes} of every file of a folder."""
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def openpgp_checks(dist, folder):
    """gpgv's and sqv's checks of SHA256SUMS.asc in dist, run there, with the
    key beside it (gpgv's keyring, unarmoured, is made in folder)."""
    keyring, home = os.path.join(folder, "keyring.gpg"), os.path.join(folder, "dearmor-home")
    os.makedirs(home, mode=0o700, exist_ok=True)
    with open(os.path.join(dist, "wol-release-key.asc"), "rb") as f:
        subprocess.run(["gpg", "--homedir", home, "--dearmor", "--output", keyring],
                       input=f.read(), check=True)
    return [["gpgv", "--keyring", keyring, "SHA256SUMS.asc", "SHA256SUMS"],
            ["sqv", "--keyring", "wol-release-key.asc", "SHA256SUMS.asc", "SHA256SUMS"]]


def windows_program(zip_path, folder, name="wol.exe"):
    path = os.path.join(folder, name)
    with zipfile.ZipFile(zip_path) as z, open(path, "wb") as f:
        f.write(z.read("wol.exe"))
    os.chmod(path, 0o755)
    return path


class Signed(unittest.TestCase):
    """One release signed with the test's keys."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.dist = copy_of_dist(cls.folder.name)
        cls.signing = sign(cls.dist)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        self.assertEqual(self.signing.returncode, 0, self.signing.stderr)

    def program(self, windows, name="wol.exe"):
        return windows_program(os.path.join(self.dist, os.path.basename(windows.zip)),
                               self.folder.name, f"{windows.name}-{name}")

    def test_files_signatures_and_fingerprints(self):
        unsigned = contents(DIST)
        signed = contents(self.dist)
        self.assertEqual(sorted(signed), sorted([*unsigned, "SHA256SUMS.asc",
                                                 "wol-release-key.asc"]))
        zips = {os.path.basename(w.zip) for w in WINDOWS}
        for name in unsigned:
            if name not in zips | {"SHA256SUMS", "BUILDINFO"}:
                self.assertEqual(signed[name], unsigned[name], name)
        self.assertTrue(signed["SHA256SUMS.asc"].startswith(b"-----BEGIN PGP SIGNATURE-----\n"))
        certificate = run("openssl", "x509", "-in", os.path.join(keys.folder, "signer.pem"),
                          "-noout", "-fingerprint", "-sha256").stdout.split("=", 1)[1].strip()
        self.assertEqual(signed["BUILDINFO"], unsigned["BUILDINFO"] + (
            f"\nSigned-SHA256SUMS: SHA256SUMS.asc, by OpenPGP key {keys.fingerprint} "
            "(wol-release-key.asc)\n"
            "Signed-Windows-Programs: Authenticode, by the certificate of CN=wol test signer\n"
            f" SHA-256 fingerprint {certificate}\n").encode())
        # The zips hold what they held, but for the signed programs.
        for windows in WINDOWS:
            name = os.path.basename(windows.zip)
            with zipfile.ZipFile(windows.zip) as before, \
                    zipfile.ZipFile(os.path.join(self.dist, name)) as after:
                self.assertEqual(before.namelist(), after.namelist())
                for member in before.namelist():
                    if member != "wol.exe":
                        self.assertEqual(before.read(member), after.read(member), member)
                self.assertEqual([(i.date_time, i.external_attr) for i in before.infolist()],
                                 [(i.date_time, i.external_attr) for i in after.infolist()])

    def test_a_user_s_checks_accept_it(self):
        with tempfile.TemporaryDirectory() as folder:
            for command in [*openpgp_checks(self.dist, folder),
                            ["sha256sum", "--check", "--strict", "SHA256SUMS"]]:
                with self.subTest(command=command[0]):
                    checked = run(*command, cwd=self.dist)
                    self.assertEqual(checked.returncode, 0, checked.stderr)
        for windows in WINDOWS:
            with self.subTest(windows=windows.name):
                checked = run("osslsigncode", "verify", "-CAfile", keys.ca, "-in",
                              self.program(windows))
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn("Signature verification: ok", checked.stdout)

    def test_the_pages_checks_accept_it(self):
        for block, shown in page_checks(self.dist):
            with self.subTest(block=block):
                self.assertIn({"gpg": 'Good signature from "wol release test',
                               "sqv": keys.fingerprint, "osslsigncode": "same\n"}[block], shown)

    def test_a_flipped_byte_fails_the_check(self):
        with tempfile.TemporaryDirectory() as folder:
            broken = os.path.join(folder, "dist")
            shutil.copytree(self.dist, broken)
            flip(os.path.join(broken, "SHA256SUMS"), 10)
            for command in openpgp_checks(broken, folder):
                with self.subTest(command=command[0]):
                    self.assertNotEqual(run(*command, cwd=broken).returncode, 0)
            shutil.copy(os.path.join(self.dist, "SHA256SUMS"), broken)
            zip_name = os.path.basename(WINDOWS[0].zip)
            flip(os.path.join(broken, zip_name), 2000)
            checked = run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=broken)
            self.assertNotEqual(checked.returncode, 0)
            self.assertIn(f"{zip_name}: FAILED", checked.stdout)
            for windows in WINDOWS:
                with self.subTest(windows=windows.name):
                    program = self.program(windows, "flipped.exe")
                    flip(program, 0x1000)  # in the code
                    checked = run("osslsigncode", "verify", "-CAfile", keys.ca, "-in", program)
                    self.assertNotEqual(checked.returncode, 0, checked.stdout)

    def test_signing_again_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            again = copy_of_dist(folder)
            signing = sign(again)
            self.assertEqual(signing.returncode, 0, signing.stderr)
            self.assertEqual(contents(again), contents(self.dist))

    def test_without_its_signature_the_program_is_the_tested_one(self):
        for windows in WINDOWS:
            with self.subTest(windows=windows.name):
                unsigned = os.path.join(self.folder.name, f"{windows.name}-unsigned.exe")
                removed = run("osslsigncode", "remove-signature", "-in", self.program(windows),
                              "-out", unsigned)
                self.assertEqual(removed.returncode, 0, removed.stderr)
                with open(unsigned, "rb") as f:
                    self.assertTrue(f.read() == windows.tested_program(), "not byte for byte")

    def test_signed_programs_pass_the_program_checks(self):
        for windows in WINDOWS:
            with self.subTest(windows=windows.name):
                checked = run("/usr/bin/python3", os.path.join(TESTS, "check_pe.py"),
                              self.program(windows), VERSION + ".0")
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                # The header's checksum counts the signature.
                self.assertIn("checksum right", checked.stdout)

    def test_signed_programs_pass_the_windows_suites(self):
        template = os.path.join(self.folder.name, "wine-template")
        os.mkdir(template)
        harness.make_wine_template(template)
        runs = [(windows, suite, language) for windows in WINDOWS for suite in ["cli", "lan"]
                for language in ["en_US", "zh_CN"]]

        def suite_run(windows, suite, language):
            env = dict(os.environ, WOL=self.program(windows), WOL_WINE_TEMPLATE=template,
                       LC_ALL=f"{language}.UTF-8", WOL_EMULATOR="",
                       WOL_NOWAIT_PIPE=os.path.join(windows.build, "tests", "nowait_pipe.exe"))
            return run(sys.executable, "-m", "unittest", f"test_{suite}",
                       cwd=os.path.join(TESTS, "e2e"), env=env, timeout=900)

        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            results = list(pool.map(lambda r: suite_run(*r), runs))
        for (windows, suite, language), result in zip(runs, results):
            with self.subTest(windows=windows.name, suite=suite, language=language):
                self.assertEqual(result.returncode, 0, result.stderr[-3000:])


def flip(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0x01]))


def page_checks(dist):
    """Each block of the pages on checking a download that checks a
    signature, as a user runs it, in the folder of the downloads, beside the
    source tree of the release: the block's first command, and what it
    said."""
    for page in ["docs/verify.md", "docs/verify.zh-CN.md"]:
        blocks = pages.blocks(page, page_title(page))
        for name, needle in [("gpg", "gpg --verify"), ("sqv", "sqv --keyring"),
                             ("osslsigncode", "osslsigncode remove-signature")]:
            [block] = [b for b in blocks if needle in b.script]
            with tempfile.TemporaryDirectory() as home:
                downloads = os.path.join(home, "Downloads")
                shutil.copytree(dist, downloads)
                os.symlink(SOURCE, os.path.join(downloads, f"wol-{VERSION}"))
                os.mkdir(os.path.join(home, "gnupg"), 0o700)
                env = dict(os.environ, HOME=home, GNUPGHOME=os.path.join(home, "gnupg"))
                try:
                    checked = run(*pages.BASH, block.script, cwd=downloads, env=env)
                finally:
                    run("gpgconf", "--homedir", env["GNUPGHOME"], "--kill", "all")
                assert checked.returncode == 0, f"{page}, {name}: {checked.stderr}"
                yield name, checked.stdout + checked.stderr


def page_title(page):
    with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
        return f.readline().rstrip("\n")


class Unsigned(unittest.TestCase):
    def test_the_pages_checks_say_what_an_unsigned_release_is(self):
        for block, shown in page_checks(DIST):
            with self.subTest(block=block):
                if block == "osslsigncode":
                    self.assertTrue(shown.endswith("\nsame\n"), shown)
                else:
                    self.assertEqual(shown, "SHA256SUMS is not signed: this release is checked "
                                     "by its sums alone\n")


class TimeStamp(unittest.TestCase):
    def test_a_time_stamp_server_vouches_for_the_signatures(self):
        """An RFC 3161 server on 127.0.0.1, answering with openssl ts."""
        server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampServer)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with tempfile.TemporaryDirectory() as folder:
                dist = copy_of_dist(folder)
                signing = sign(dist, timestamp=f"http://127.0.0.1:{server.server_port}/")
                self.assertEqual(signing.returncode, 0, signing.stderr)
                for windows in WINDOWS:
                    with self.subTest(windows=windows.name):
                        program = windows_program(os.path.join(dist, os.path.basename(
                            windows.zip)), folder, f"{windows.name}.exe")
                        checked = run("osslsigncode", "verify", "-CAfile", keys.ca,
                                      "-TSA-CAfile", keys.ca, "-in", program)
                        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                        self.assertIn("Timestamp Server Signature verification: ok",
                                      checked.stdout)
        finally:
            server.shutdown()
            server.server_close()
        self.assertEqual(TimeStampServer.answered, len(WINDOWS))


class TimeStampServer(http.server.BaseHTTPRequestHandler):
    answered = 0

    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "query"), "wb") as f:
                f.write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config",
                            os.path.join(keys.folder, "tsa.cnf"), "-queryfile", "query",
                            "-out", "reply"], cwd=folder, check=True, capture_output=True)
            with open(os.path.join(folder, "reply"), "rb") as f:
                reply = f.read()
        TimeStampServer.answered += 1
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


class Refused(unittest.TestCase):
    """What the signing step refuses, saying why, and leaves dist/ and its
    folder as they were: bad keys before it makes anything, a time-stamp
    server that fails or a stop while it signs after it has begun."""

    def test_bad_keys_leave_dist_as_it_was(self):
        missing = os.path.join(keys.folder, "nowhere")
        cases = [
            ("a GnuPG home that is not there", {"gnupghome": missing},
             f"no GnuPG home at {missing}"),
            ("a key that is not in the home", {"key": "0" * 40},
             f"the OpenPGP key {'0' * 40} of {keys.gnupghome} cannot sign"),
            ("a key whose secret half is not there", {"gnupghome": keys.public_only},
             f"the OpenPGP key {keys.fingerprint} of {keys.public_only} cannot sign"),
            ("a short key ID", {"key": keys.fingerprint[-16:]},
             f"--key takes the key's full fingerprint, not {keys.fingerprint[-16:]}"),
            ("a wrong password", {"password": keys.wrong_password},
             f"the password does not open {keys.pkcs12} (or it is no PKCS#12 file)"),
            ("a certificate that is not there", {"pkcs12": missing},
             f"cannot read the PKCS#12 file {missing}"),
            ("an expired certificate", {"pkcs12": keys.expired},
             "the certificate of CN=wol expired signer expired on Jan  2 00:00:00 2025 GMT"),
            ("a certificate that is not for code signing", {"pkcs12": keys.server_only},
             "the certificate of CN=wol server is not for code signing (no Code Signing in "
             "its extended key usage)"),
        ]
        inside = os.path.join(SOURCE, "build", "wol-signing.p12")
        cases.append(("a key inside the source tree", {"pkcs12": inside},
                      f"{inside} is inside the source tree: keep keys outside it"))
        with tempfile.TemporaryDirectory() as folder:
            dist = copy_of_dist(folder)
            before = contents(dist)
            for what, arguments, message in cases:
                with self.subTest(what):
                    refused = sign(dist, **arguments)
                    self.assertEqual(refused.returncode, 1)
                    self.assertTrue(refused.stderr.startswith(f"sign-release.sh: {message}"),
                                    refused.stderr)
                    self.assertEqual(contents(dist), before)
                    self.assertEqual(os.listdir(folder), ["dist"])

    def test_a_time_stamp_server_that_refuses_fails_it_late_and_dist_stays(self):
        # Nothing listens on the port: the first signature fails, after the
        # stage beside dist was made.
        with socket.socket() as closed:
            closed.bind(("127.0.0.1", 0))
            port = closed.getsockname()[1]
        with tempfile.TemporaryDirectory() as folder:
            dist = copy_of_dist(folder)
            before = contents(dist)
            refused = sign(dist, timestamp=f"http://127.0.0.1:{port}/")
            first_zip = os.path.basename(WINDOWS[0].zip)
            self.assertEqual(refused.returncode, 1)
            self.assertTrue(refused.stderr.startswith(
                f"sign-release.sh: osslsigncode could not sign the wol.exe of {first_zip}:"),
                refused.stderr)
            self.assertEqual(contents(dist), before)
            self.assertEqual(os.listdir(folder), ["dist"])

    def test_stopped_while_it_signs_dist_stays(self):
        # The server takes the request and never answers; the signing step
        # is stopped while it waits.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        try:
            with tempfile.TemporaryDirectory() as folder:
                dist = copy_of_dist(folder)
                before = contents(dist)
                command = sign_command(dist, timestamp=f"http://127.0.0.1:"
                                                       f"{listener.getsockname()[1]}/")
                signing = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
                listener.settimeout(60)
                connection, _ = listener.accept()
                os.killpg(signing.pid, signal.SIGTERM)
                self.assertEqual(signing.wait(timeout=60), 143)
                connection.close()
                self.assertEqual(contents(dist), before)
                self.assertEqual(os.listdir(folder), ["dist"])
        finally:
            listener.close()

    def test_release_files_that_do_not_match_their_sums_are_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            dist = copy_of_dist(folder)
            flip(os.path.join(dist, os.path.basename(WINDOWS[1].zip)), 100)
            before = contents(dist)
            refused = sign(dist)
            self.assertEqual((refused.returncode, refused.stderr),
                             (1, f"sign-release.sh: the files in {dist} do not match its "
                                 "SHA256SUMS\n"))
            self.assertEqual(contents(dist), before)


if __name__ == "__main__":
    unittest.main()
