"""check_resources.py reads a version resource that breaks its format as an
error, never as a loop without end, and names each field of a version
resource or a manifest that Windows does not document or wol.exe must not
say: every row gives the finding it expects."""
import os
import struct
import unittest

from check_resources import check_manifest, check_version, utf16z, version_node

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


def version_resource(strings=None, fixed=None, table="080404b0", translation=(0x0804, 1200),
                     key="VS_VERSION_INFO", variable="Translation", extra=(), var_value=b""):
    """wol.exe's version resource, with the fields given replaced, and extra
    blocks after its own."""
    values = {"signature": 0xFEEF04BD, "structure": 0x10000, "file_ms": 0x10000, "file_ls": 0,
              "product_ms": 0x10000, "product_ls": 0, "mask": 0x3F, "flags": 0,
              "os": 0x40004, "type": 1, "subtype": 0, "date_ms": 0, "date_ls": 0}
    values.update(fixed or {})
    texts = {"CompanyName": "The wol authors", "FileDescription": "局域网唤醒工具 (Wake-on-LAN)",
             "FileVersion": VERSION, "InternalName": "wol", "LegalCopyright": COPYRIGHT,
             "OriginalFilename": "wol.exe", "ProductName": "wol", "ProductVersion": VERSION}
    texts.update(strings or {})
    string_nodes = [node(name, text, kind=1) for name, text in texts.items() if text is not None]
    return node(key, struct.pack("<13I", *values.values()), [
        node("StringFileInfo", kind=1, children=[node(table, kind=1, children=string_nodes)]),
        node("VarFileInfo", var_value, kind=1,
             children=[node(variable, struct.pack("<HH", *translation))]),
        *extra,
    ])


def manifest(processor="amd64"):
    """wol.exe's manifest as CMake configures it."""
    with open(os.path.join(SOURCE, "wol.manifest.in"), encoding="utf-8") as f:
        text = f.read()
    return text.replace("@WOL_VERSION4@", VERSION).replace("@WOL_MANIFEST_PROCESSOR@", processor)


class Malformed(unittest.TestCase):
    def test_a_well_formed_node_is_read(self):
        data = version_resource()
        key, _, children, end, _ = version_node(data)
        self.assertEqual((key, [c[0] for c in children], end),
                         ("VS_VERSION_INFO", ["StringFileInfo", "VarFileInfo"], len(data)))

    def test_what_has_no_length_or_no_end_is_an_error(self):
        cases = [
            ("a child node of no length",
             lambda: version_node(node("VS_VERSION_INFO", b"\0" * 4, [b"\0" * 8])),
             "a node of 0 bytes at offset 44"),
            ("a node past the end", lambda: version_node(node("VS_VERSION_INFO")[:-2]),
             "a node of 40 bytes at offset 0"),
            ("a text without its terminator", lambda: utf16z("wol".encode("utf-16-le"), 0),
             "no end to the text at offset 0"),
            ("a text of an odd length", lambda: utf16z(b"w\0o", 0),
             "no end to the text at offset 0"),
        ]
        for what, read, message in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError) as raised:
                    read()
                self.assertEqual(str(raised.exception), message)


def found(findings, expected):
    """Whether a finding is the one expected: the same text, or, where the
    expected one ends with "...", one that begins with it."""
    if expected.endswith("..."):
        return any(f.startswith(expected[:-3]) for f in findings)
    return expected in findings


class Fields(unittest.TestCase):
    def test_wol_exe_s_own_resources_pass(self):
        self.assertEqual(check_version(version_resource(), 0x804, VERSION, COPYRIGHT), [])
        for processor in ["amd64", "x86"]:
            with self.subTest(processor):
                self.assertEqual(check_manifest(manifest(processor).encode(), processor,
                                                VERSION), [])

    def test_each_wrong_version_field_is_named(self):
        cases = [
            ("a text version that is not the number", {"strings": {"FileVersion": "1.0.0"}},
             "FileVersion of 080404b0 against its binary value: '1.0.0', expected '1.0.0.0'"),
            ("a text product version that is not the number",
             {"strings": {"ProductVersion": "1.0.0.1"}},
             "ProductVersion of 080404b0 against its binary value: '1.0.0.1', expected "
             "'1.0.0.0'"),
            ("a number that is not the version", {"fixed": {"file_ls": 1 << 16},
                                                  "strings": {"FileVersion": "1.0.1.0"}},
             "binary FileVersion: (65536, 65536), expected (65536, 0)"),
            ("a name Windows does not know", {"strings": {"Company": "The wol authors"}},
             "string 'Company' in 080404b0: unknown, not text, or not a leaf"),
            ("a required name missing", {"strings": {"CompanyName": None}},
             "string table 080404b0 lacks CompanyName"),
            ("another copyright", {"strings": {"LegalCopyright": "Copyright (c) 2025 Others"}},
             "strings: {'CompanyName': 'The wol authors', 'FileDescription': '局域网唤醒工具 "
             "(Wake-on-LAN)', 'FileVersion': '1.0.0.0', 'InternalName': 'wol', 'LegalCopyright':"
             " 'Copyright (c) 2025 Others'..."),
            ("a DLL", {"fixed": {"type": 2}}, "file type: 'VFT_DLL', expected 'VFT_APP'"),
            ("an application with a subtype", {"fixed": {"subtype": 1}},
             "file subtype (an application has none): 1, expected 0"),
            ("an unknown file type", {"fixed": {"type": 6}},
             "file type: '0x6', expected 'VFT_APP'"),
            ("16-bit Windows", {"fixed": {"os": 0x1}},
             "file OS: 'VOS__WINDOWS16', expected 'VOS_NT_WINDOWS32'"),
            ("an unknown OS", {"fixed": {"os": 0x40005}},
             "file OS: '0x40005', expected 'VOS_NT_WINDOWS32'"),
            ("a debug build", {"fixed": {"flags": 1}},
             "file flags (none: no debug, prerelease, patched or special build): 1, expected 0"),
            ("another flags mask", {"fixed": {"mask": 0x17}},
             "file flags mask: '0x17', expected '0x3f'"),
            ("another signature", {"fixed": {"signature": 0xFEEF04BC}},
             "signature: '0xfeef04bc', expected '0xfeef04bd'"),
            ("a table of another language than its translation", {"table": "040904b0"},
             "string tables against the translations: ['040904b0'], expected ['080404b0']"),
            ("a translation of another code page", {"translation": (0x0804, 936)},
             "translations: ['080403a8'], expected ['080404b0']"),
            ("another structure version", {"fixed": {"structure": 0x20000}},
             "structure version: '0x20000', expected '0x10000'"),
            ("a file date", {"fixed": {"date_ls": 1}}, "file date: (0, 1), expected (0, 0)"),
            ("another root", {"key": "VS_VERSION"},
             "version resource: ('VS_VERSION', 0, 52), expected ('VS_VERSION_INFO', 0, 52)"),
            ("a table named by no language", {"table": "wol"},
             "string table 'wol': not a language and code page, or kind 1"),
            ("a variable that is not the translation", {"variable": "Languages"},
             "variable 'Languages': not a Translation of language and code page pairs"),
            ("a block Windows does not know", {"extra": [node("OtherFileInfo", kind=1)]},
             "block 'OtherFileInfo': unknown or repeated"),
            ("a block twice", {"extra": [node("VarFileInfo", kind=1)]},
             "block 'VarFileInfo': unknown or repeated"),
            ("a block with a value", {"var_value": "wol"},
             "block 'VarFileInfo': a value 'wol' or kind 1"),
        ]
        for what, fields, expected in cases:
            with self.subTest(what):
                findings = check_version(version_resource(**fields), 0x804, VERSION, COPYRIGHT)
                self.assertTrue(found(findings, expected), findings)
        with self.subTest("a resource of another language than its translation"):
            self.assertEqual(check_version(version_resource(), 0x409, VERSION, COPYRIGHT),
                             ["the resource's language against the translations: ['0409'], "
                              "expected ['0804']"])

    def test_each_wrong_manifest_field_is_named(self):
        good = manifest("x86")
        cases = [
            ("the processor of the other image", manifest("amd64"),
             "identity's processor against the image's: ['amd64'], expected ['x86']"),
            ("any processor", manifest("*"),
             "identity's processor against the image's: ['*'], expected ['x86']"),
            ("an unknown processor", manifest("i386"),
             "manifest assemblyIdentity processorArchitecture='i386': unknown or invalid"),
            ("another identity type", good.replace('type="win32"', 'type="win64"'),
             "manifest assemblyIdentity type='win64': unknown or invalid"),
            ("another version", good.replace(f'version="{VERSION}"', 'version="1.0.0.1"'),
             "identity: [['win32'], ['wol'], ['1.0.0.1']], expected [['win32'], ['wol'], "
             "['1.0.0.0']]"),
            ("a three-part version", good.replace(f'version="{VERSION}"', 'version="1.0.0"'),
             "manifest assemblyIdentity version='1.0.0': unknown or invalid"),
            ("an unknown attribute", good.replace('name="wol"', 'name="wol" processor="x86"'),
             "manifest assemblyIdentity processor='x86': unknown or invalid"),
            ("an unknown element", good.replace("<description>", "<descriptions>")
                .replace("</description>", "</descriptions>"),
             "manifest element descriptions of urn:schemas-microsoft-com:asm.v1: unknown here"),
            ("an element of another namespace",
             good.replace("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
                          "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">"),
             "manifest element trustInfo of urn:schemas-microsoft-com:asm.v2: unknown here"),
            ("an element in the wrong place", good.replace(
                '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>', "")
                .replace("<security>", '<security><supportedOS '
                         'Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>'),
             "manifest element supportedOS of urn:schemas-microsoft-com:asm.v3: unknown here"),
            ("an elevated program", good.replace("asInvoker", "requireAdministrator"),
             "execution level: ['requireAdministrator'], expected ['asInvoker']"),
            ("an unknown level", good.replace("asInvoker", "asUser"),
             "manifest requestedExecutionLevel level='asUser': unknown or invalid"),
            ("UI access", good.replace('uiAccess="false"', 'uiAccess="true"'),
             "UI access: ['true'], expected ['false']"),
            ("an unknown UI access", good.replace('uiAccess="false"', 'uiAccess="no"'),
             "manifest requestedExecutionLevel uiAccess='no': unknown or invalid"),
            ("an unknown system", good.replace("{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                               "{1f676c76-80e1-4239-95bb-83d0f6d0da79}"),
             "manifest supportedOS Id='{1f676c76-80e1-4239-95bb-83d0f6d0da79}': unknown or "
             "invalid"),
            ("a system left out", good.replace(
                '<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>', ""),
             "supported systems: ['Windows 7', 'Windows 8', 'Windows 10 and 11'], expected "
             "['Windows 7', 'Windows 8', 'Windows 8.1', 'Windows 10 and 11']"),
            ("another manifest version", good.replace('manifestVersion="1.0"',
                                                      'manifestVersion="2.0"'),
             "manifest assembly manifestVersion='2.0': unknown or invalid"),
            ("text where none belongs", good.replace("<security>", "<security>asInvoker"),
             "manifest security holds text 'asInvoker'"),
            ("another encoding", good.replace('encoding="UTF-8"', 'encoding="UTF-16"'),
             "manifest opens with b'<?xml version=\"1.0\" encoding=\"UTF-16\"..."),
            ("not XML", good[:-20], "manifest: unclosed token: line 24, column 2"),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                findings = check_manifest(text.encode(), "x86", VERSION)
                self.assertTrue(found(findings, expected), findings)


if __name__ == "__main__":
    unittest.main()
