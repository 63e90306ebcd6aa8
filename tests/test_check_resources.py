"""check_resources.py reads resources that break their format as an error,
never as a loop without end, and fails a version resource or a manifest
with any field that Windows does not document or wol.exe must not say."""
import os
import struct
import unittest

from check_resources import check_manifest, check_version, resource_entries, utf16z, version_node

VERSION = "1.0.0.0"
COPYRIGHT = "Copyright (c) 2026 The wol authors"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def node(key, value=b"", children=(), kind=0):
    """A VS_VERSIONINFO node as the format lays it out: a text value (kind
    1) counts its characters, a binary one its bytes."""
    body = pad(struct.pack("<HHH", 0, 0, 0) + key.encode("utf-16-le") + b"\0\0")[6:]
    if isinstance(value, str):
        length, value = len(value) + 1, value.encode("utf-16-le") + b"\0\0"
    else:
        length = len(value)
    body += pad(value) if children else value
    body += b"".join(pad(child) for child in children)
    return struct.pack("<HHH", 6 + len(body), length, kind) + body


def version_resource(strings=None, fixed=None, table="080404b0", translation=(0x0804, 1200)):
    """wol.exe's version resource, with the fields given replaced."""
    values = {"signature": 0xFEEF04BD, "structure": 0x10000, "file_ms": 0x10000, "file_ls": 0,
              "product_ms": 0x10000, "product_ls": 0, "mask": 0x3F, "flags": 0,
              "os": 0x40004, "type": 1, "subtype": 0, "date_ms": 0, "date_ls": 0}
    values.update(fixed or {})
    texts = {"CompanyName": "The wol authors", "FileDescription": "局域网唤醒工具 (Wake-on-LAN)",
             "FileVersion": VERSION, "InternalName": "wol", "LegalCopyright": COPYRIGHT,
             "OriginalFilename": "wol.exe", "ProductName": "wol", "ProductVersion": VERSION}
    texts.update(strings or {})
    string_nodes = [node(name, text, kind=1) for name, text in texts.items() if text is not None]
    return node("VS_VERSION_INFO", struct.pack("<13I", *values.values()), [
        node("StringFileInfo", kind=1, children=[node(table, kind=1, children=string_nodes)]),
        node("VarFileInfo", kind=1, children=[node("Translation", struct.pack("<HH",
                                                                                *translation))]),
    ])


def manifest(processor="amd64"):
    """wol.exe's manifest as CMake configures it."""
    with open(os.path.join(SOURCE, "wol.manifest.in"), encoding="utf-8") as f:
        text = f.read()
    return text.replace("@WOL_VERSION4@", VERSION).replace("@WOL_MANIFEST_PROCESSOR@", processor)


class Malformed(unittest.TestCase):
    def test_a_well_formed_node_and_directory_are_read(self):
        data = version_resource()
        key, _, children, end, _ = version_node(data)
        self.assertEqual((key, [c[0] for c in children], end),
                         ("VS_VERSION_INFO", ["StringFileInfo", "VarFileInfo"], len(data)))
        self.assertEqual(resource_entries(directory(), lambda rva, size: b"ok"[:size]),
                         {(16, 1, 0x804): b"ok"})

    def test_what_has_no_length_or_no_end_is_an_error(self):
        cases = [
            ("a child node of no length",
             lambda: version_node(node("VS_VERSION_INFO", b"\0" * 4, [b"\0" * 8]))),
            ("a node past the end", lambda: version_node(node("VS_VERSION_INFO")[:-2])),
            ("a text without its terminator", lambda: utf16z("wol".encode("utf-16-le"), 0)),
            ("a text of an odd length", lambda: utf16z(b"w\0o", 0)),
            ("a directory that holds itself",
             lambda: resource_entries(directory(leaf=0x80000000), lambda rva, size: b"ok")),
            ("a leaf where a directory belongs",
             lambda: resource_entries(directory(name=0x48), lambda rva, size: b"ok")),
            ("data past the end", lambda: resource_entries(directory(), lambda rva, size: b"o")),
        ]
        for what, read in cases:
            with self.subTest(what):
                self.assertRaises((ValueError, struct.error), read)


def directory(name=0x80000030, leaf=0x48):
    """A resource directory of one version resource, in Chinese; name and
    leaf are what its second and third levels point to."""
    def level(key, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", key, target)
    return (level(16, 0x80000018) + level(1, name) + level(0x804, leaf)
            + struct.pack("<IIII", 0x1000, 2, 0, 0))


class Fields(unittest.TestCase):
    def test_wol_exe_s_own_resources_pass(self):
        self.assertEqual(check_version(version_resource(), 0x804, VERSION, COPYRIGHT), [])
        for processor in ["amd64", "x86"]:
            with self.subTest(processor):
                self.assertEqual(check_manifest(manifest(processor).encode(), processor,
                                                VERSION), [])

    def test_each_wrong_version_field_fails(self):
        cases = [
            ("a text version that is not the number", {"strings": {"FileVersion": "1.0.0"}}),
            ("a text product version that is not the number",
             {"strings": {"ProductVersion": "1.0.0.1"}}),
            ("a number that is not the version", {"fixed": {"file_ls": 1 << 16},
                                                  "strings": {"FileVersion": "1.0.1.0"}}),
            ("a name Windows does not know", {"strings": {"Company": "The wol authors"}}),
            ("a required name missing", {"strings": {"CompanyName": None}}),
            ("another copyright", {"strings": {"LegalCopyright": "Copyright (c) 2025 Others"}}),
            ("a DLL", {"fixed": {"type": 2}}),
            ("an application with a subtype", {"fixed": {"subtype": 1}}),
            ("an unknown file type", {"fixed": {"type": 6}}),
            ("16-bit Windows", {"fixed": {"os": 0x1}}),
            ("an unknown OS", {"fixed": {"os": 0x40005}}),
            ("a debug build", {"fixed": {"flags": 1}}),
            ("another flags mask", {"fixed": {"mask": 0x17}}),
            ("another signature", {"fixed": {"signature": 0xFEEF04BC}}),
            ("a table of another language than its translation", {"table": "040904b0"}),
            ("a translation of another code page", {"translation": (0x0804, 936)}),
        ]
        for what, fields in cases:
            with self.subTest(what):
                self.assertNotEqual(check_version(version_resource(**fields), 0x804, VERSION,
                                                  COPYRIGHT), [])
        with self.subTest("a resource of another language than its translation"):
            self.assertNotEqual(check_version(version_resource(), 0x409, VERSION, COPYRIGHT), [])

    def test_each_wrong_manifest_field_fails(self):
        good = manifest("x86")
        cases = [
            ("the processor of the other image", manifest("amd64")),
            ("any processor", manifest("*")),
            ("an unknown processor", manifest("i386")),
            ("another identity type", good.replace('type="win32"', 'type="win64"')),
            ("another version", good.replace(f'version="{VERSION}"', 'version="1.0.0.1"')),
            ("a three-part version", good.replace(f'version="{VERSION}"', 'version="1.0.0"')),
            ("an unknown attribute", good.replace('name="wol"', 'name="wol" processor="x86"')),
            ("an unknown element", good.replace("<description>", "<descriptions>")
                .replace("</description>", "</descriptions>")),
            ("an element of another namespace",
             good.replace("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
                          "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">")),
            ("an element in the wrong place", good.replace(
                '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>', "")
                .replace("<security>", '<security><supportedOS '
                         'Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>')),
            ("an elevated program", good.replace("asInvoker", "requireAdministrator")),
            ("an unknown level", good.replace("asInvoker", "asUser")),
            ("UI access", good.replace('uiAccess="false"', 'uiAccess="true"')),
            ("an unknown UI access", good.replace('uiAccess="false"', 'uiAccess="no"')),
            ("an unknown system", good.replace("{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                               "{1f676c76-80e1-4239-95bb-83d0f6d0da79}")),
            ("a system left out", good.replace(
                '<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>', "")),
            ("another manifest version", good.replace('manifestVersion="1.0"',
                                                      'manifestVersion="2.0"')),
            ("text where none belongs", good.replace("<security>", "<security>asInvoker")),
            ("another encoding", good.replace('encoding="UTF-8"', 'encoding="UTF-16"')),
            ("not XML", good[:-20]),
        ]
        for what, text in cases:
            with self.subTest(what):
                self.assertNotEqual(check_manifest(text.encode(), "x86", VERSION), [])


if __name__ == "__main__":
    unittest.main()
