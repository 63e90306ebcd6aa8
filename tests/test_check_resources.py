"""check_resources.py reads a resource file that breaks its format as an
error, never as a loop without end: an entry or node of no length, a name
without its terminator."""
import struct
import unittest

from check_resources import res_entries, utf16z, version_node


def node(key, children=b"", value=b""):
    """A VS_VERSIONINFO node of binary value, as the format lays it out."""
    body = key.encode("utf-16-le") + b"\0\0"
    body += b"\0" * (-(6 + len(body)) % 4) + value
    body += b"\0" * (-(6 + len(body)) % 4) + children
    return struct.pack("<HHH", 6 + len(body), len(value), 0) + body


class Malformed(unittest.TestCase):
    def test_a_well_formed_node_and_entry_are_read(self):
        data = node("VS_VERSION_INFO", node("VarFileInfo"))
        key, _, children, end = version_node(data)
        self.assertEqual((key, [c[0] for c in children], end), ("VS_VERSION_INFO",
                                                                 ["VarFileInfo"], len(data)))
        entry = struct.pack("<II", 2, 24) + struct.pack("<HHHH", 0xFFFF, 16, 0xFFFF, 1)
        entry += b"\0" * 8 + b"ok"
        self.assertEqual(res_entries(entry), {(16, 1): b"ok"})

    def test_what_has_no_length_or_no_end_is_an_error(self):
        cases = [
            ("an entry of no length", lambda: res_entries(b"\0" * 32)),
            ("an entry past the end", lambda: res_entries(struct.pack("<II", 99, 32) + b"\0" * 24)),
            ("a child node of no length",
             lambda: version_node(node("VS_VERSION_INFO", b"\0" * 8))),
            ("a node past the end", lambda: version_node(node("VS_VERSION_INFO")[:-2])),
            ("a text without its terminator", lambda: utf16z("wol".encode("utf-16-le"), 0)),
            ("a text of an odd length", lambda: utf16z(b"w\0o", 0)),
        ]
        for what, read in cases:
            with self.subTest(what):
                self.assertRaises(ValueError, read)


if __name__ == "__main__":
    unittest.main()
