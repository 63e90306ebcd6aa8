"""check_pe.py passes wol.exe as built, and names each fault of a copy
broken in one place: every row of the table gives the finding it expects.

    WOL_EXE=STRIPPED WOL_LINK=LINK /usr/bin/python3 -m unittest test_check_pe
"""
import os
import re
import struct
import tempfile
import unittest

import pefile

import check_pe

SHIPPED, LINK = os.environ["WOL_EXE"], os.environ["WOL_LINK"]
VERSION = "1.0.0.0"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def patch(data, offset, new):
    return data[:offset] + new + data[offset + len(new):]


def header_field(structure, field, value):
    """A change of one field of a header that pefile reads."""
    def change(data, pe):
        getattr(pe, structure).__setattr__(field, value(getattr(getattr(pe, structure), field)))
        return bytes(pe.write())
    return change


def replace(old, new, after=0):
    """A change of the first bytes old (after an offset) into new, as long."""
    assert len(old) == len(new)

    def change(data, pe):
        at = data.index(old, after(pe) if callable(after) else after)
        return patch(data, at, new)
    return change


def import_named(pe, name):
    return next(i for entry in pe.DIRECTORY_ENTRY_IMPORT for i in entry.imports
                if i.name == name)


def rename_import(old, new):
    def change(data, pe):
        return patch(data, import_named(pe, old).name_offset, new.ljust(len(old), b"\0"))
    return change


def import_by_ordinal(name, ordinal):
    """The import of a function by name made an import by ordinal, in the
    lookup table and the address table alike."""
    def change(data, pe):
        imported = import_named(pe, name)
        word, size = ("<Q", 8) if check_pe.wide(pe) else ("<I", 4)
        value = struct.pack(word, 1 << (8 * size - 1) | ordinal)
        for offset in [imported.struct_table.get_file_offset(),
                       pe.get_offset_from_rva(imported.address - pe.OPTIONAL_HEADER.ImageBase)]:
            data = patch(data, offset, value)
        return data
    return change


def section(pe, name):
    return next(s for s in pe.sections if check_pe.section_name(s) == name)


def writable_code(data, pe):
    text = section(pe, ".text")
    return patch(data, text.get_file_offset() + 36,
                 struct.pack("<I", text.Characteristics | 0x80000000))


def without_directory(index):
    def change(data, pe):
        directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[index]
        return patch(data, directory.get_file_offset(), b"\0" * 8)
    return change


def relocation_in(name):
    """The first base relocation of an address in a section dropped (made of
    the kind that relocates nothing); the change and that address's RVA."""
    def change(data, pe):
        found = section(pe, name)
        entry = next(e for block in pe.DIRECTORY_ENTRY_BASERELOC for e in block.entries
                     if e.type and found.contains_rva(e.rva))
        change.rva = entry.rva
        return patch(data, entry.struct.get_file_offset(), b"\0\0")
    return change


def address_in_a_long_instruction(data, pe):
    """A 10-byte instruction (movl $imm, address) whose immediate, in its
    last four bytes, is made an address of the image with no relocation."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "wol.exe")
        with open(path, "wb") as f:
            f.write(data)
        code = check_pe.disassemble(path)
    address = next(a for a, code, *_ in code if len(code) == 10 and code[:2] == b"\xc7\x05")
    base = pe.OPTIONAL_HEADER.ImageBase
    address_in_a_long_instruction.rva = address - base + 6
    return patch(data, pe.get_offset_from_rva(address - base + 6), struct.pack("<I", base + 0x1000))


def handler_chain_read(data, pe):
    """The first instruction of the code made mov %fs:0x0,%eax."""
    return patch(data, section(pe, ".text").PointerToRawData, b"\x64\xa1\0\0\0\0")


def resource_loop(data, pe):
    """The version resource's name directory made the root directory, which
    pefile does not walk again."""
    entry = pe.DIRECTORY_ENTRY_RESOURCE.entries[0].struct.get_file_offset()
    return patch(data, entry + 4, struct.pack("<I", 0x80000000))


def resource_past_the_end(data, pe):
    leaf = pe.DIRECTORY_ENTRY_RESOURCE.entries[0].directory.entries[0].directory.entries[0]
    return patch(data, leaf.data.struct.get_file_offset() + 4, struct.pack("<I", 1 << 24))


def rename_symbol(old, new):
    """A symbol of the symbol table's strings renamed: new, as long or
    shorter, and NULs. 32-bit symbols have an underscore before their C
    names."""
    assert len(new) <= len(old)

    def change(data, pe):
        prefix = b"" if check_pe.wide(pe) else b"_"
        strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
        at = data.index(b"\0" + prefix + old + b"\0", strings) + 1
        return patch(data, at, (prefix + new).ljust(len(prefix + old), b"\0"))
    return change


MANIFEST_PROCESSOR = {True: (b'"amd64"', b'"arm64"', "amd64", "arm64"),
                      False: (b'"x86"', b'"arm"', "x86", "arm")}

# (what, the image it breaks: SHIPPED or LINK, for which images (True: PE32+,
# False: PE32), the change, the finding expected: a regular expression that
# one finding matches whole, or a function of the change and the image that
# gives it).
CASES = [
    ("no ASLR", SHIPPED, {True, False},
     header_field("OPTIONAL_HEADER", "DllCharacteristics", lambda v: v & ~0x40),
     r"DllCharacteristics 0x[0-9a-f]{4} lacks DYNAMIC_BASE"),
    ("no DEP", SHIPPED, {True, False},
     header_field("OPTIONAL_HEADER", "DllCharacteristics", lambda v: v & ~0x100),
     r"DllCharacteristics 0x[0-9a-f]{4} lacks NX_COMPAT"),
    ("compatibility shims for Terminal Server", SHIPPED, {True, False},
     header_field("OPTIONAL_HEADER", "DllCharacteristics", lambda v: v & ~0x8000),
     r"DllCharacteristics 0x[0-9a-f]{4} lacks TERMINAL_SERVER_AWARE"),
    ("ASLR without 64-bit entropy", SHIPPED, {True},
     header_field("OPTIONAL_HEADER", "DllCharacteristics", lambda v: v & ~0x20),
     r"DllCharacteristics 0x[0-9a-f]{4} lacks HIGH_ENTROPY_VA"),
    ("exception handlers of its own", SHIPPED, {False},
     header_field("OPTIONAL_HEADER", "DllCharacteristics", lambda v: v & ~0x400),
     r"DllCharacteristics 0x[0-9a-f]{4} lacks NO_SEH"),
    ("a program with windows", SHIPPED, {True, False},
     header_field("OPTIONAL_HEADER", "Subsystem", lambda v: 2),
     r"subsystem 2, not the console \(3\)"),
    ("another machine", SHIPPED, {True, False},
     header_field("FILE_HEADER", "Machine", lambda v: 0x1C4),
     r"machine 0x1c4 in a PE32\+? image, not (AMD64|I386)"),
    ("a DLL", SHIPPED, {True, False},
     header_field("FILE_HEADER", "Characteristics", lambda v: v | 0x2000),
     r"Characteristics 0x[0-9a-f]{4}: not an executable( that is large address aware)?, or a DLL"),
    ("no addresses above 2 GiB", SHIPPED, {True},
     header_field("FILE_HEADER", "Characteristics", lambda v: v & ~0x20),
     r"Characteristics 0x[0-9a-f]{4}: not an executable that is large address aware, or a DLL"),
    ("no base relocations", SHIPPED, {True, False}, without_directory(5),
     r"no base relocations: the image cannot be moved"),
    ("an address of the data without its relocation", SHIPPED, {True, False},
     relocation_in(".rdata"),
     lambda change, pe: rf"\.rdata at RVA 0x{change.rva:x} holds the address 0x[0-9a-f]+ "
                        r"without a base relocation"),
    ("an address in the last bytes of a long instruction", SHIPPED, {False},
     address_in_a_long_instruction,
     lambda change, pe: rf"\.text at RVA 0x{change.rva:x} holds the address "
                        rf"0x{pe.OPTIONAL_HEADER.ImageBase + 0x1000:x} without a base relocation"),
    ("a function Windows 7 lacks", SHIPPED, {True, False},
     rename_import(b"WriteConsoleW", b"WriteConsoleX"),
     r"imports WriteConsoleX from kernel32\.dll, which are not known to be in Windows 7"),
    ("an import by ordinal", SHIPPED, {True, False}, import_by_ordinal(b"WriteConsoleW", 1234),
     r"imports #1234 from kernel32\.dll, which are not known to be in Windows 7"),
    ("another DLL", SHIPPED, {True, False}, replace(b"WS2_32.dll", b"WS2_33.dll"),
     r"imports \['kernel32\.dll', 'msvcrt\.dll', 'ws2_33\.dll'\], "
     r"not \['kernel32\.dll', 'msvcrt\.dll', 'ws2_32\.dll'\]"),
    ("the runtime of exception handlers", SHIPPED, {False},
     rename_import(b"GetModuleHandleA", b"_except_handler3"),
     r"imports _except_handler3: it has exception handlers, yet NO_SEH"),
    ("code that reaches the handler chain", SHIPPED, {False}, handler_chain_read,
     r"reaches the exception handler chain, yet NO_SEH: 0x[0-9a-f]+: mov %fs:0x0,%eax"),
    ("writable code", SHIPPED, {True, False}, writable_code,
     r"section \.text is writable and executable"),
    ("a wrong checksum", SHIPPED, {True, False},
     header_field("OPTIONAL_HEADER", "CheckSum", lambda v: v ^ 1),
     r"checksum 0x[0-9a-f]{8}, computed 0x[0-9a-f]{8}"),
    ("a header pefile finds suspicious", SHIPPED, {True, False},
     header_field("OPTIONAL_HEADER", "NumberOfRvaAndSizes", lambda v: 0x20),
     r"pefile warns: Suspicious NumberOfRvaAndSizes in the Optional Header\..*"),
    ("no resources", SHIPPED, {True, False}, without_directory(2),
     r"resources \[\], expected a version resource and a manifest"),
    ("a resource directory that holds itself", SHIPPED, {True, False}, resource_loop,
     r"resources \[.*\], expected a version resource and a manifest"),
    ("a resource that ends past the file", SHIPPED, {True, False}, resource_past_the_end,
     r"malformed resources: the data of resource 16/1 ends early"),
    ("a version resource of another signature", SHIPPED, {True, False},
     replace(b"\xbd\x04\xef\xfe", b"\xbc\x04\xef\xfe"),
     r"signature: '0xfeef04bc', expected '0xfeef04bd'"),
    ("a manifest for another processor", SHIPPED, {True, False},
     lambda data, pe: replace(*MANIFEST_PROCESSOR[check_pe.wide(pe)][:2])(data, pe),
     lambda change, pe: r"identity's processor against the image's: \['{1}'\], expected "
                        r"\['{0}'\]".format(*MANIFEST_PROCESSOR[check_pe.wide(pe)][2:])),
    ("no stack protector", LINK, {True, False},
     rename_symbol(b"__stack_chk_guard", b"__stack_chk_gaurd"),
     r"the stack protector \(__stack_chk_guard, __stack_chk_fail\) is missing"),
    ("winpthreads", LINK, {True, False}, rename_symbol(b"__stack_chk_fail", b"pthread_create"),
     r"winpthreads is linked in: pthread_create, \.\.\."),
    ("gdtoa", LINK, {True, False}, rename_symbol(b"__stack_chk_fail", b"__gdtoa"),
     r"gdtoa is linked in \(__gdtoa\)"),
    ("pformat", LINK, {True, False}, rename_symbol(b"__stack_chk_fail", b"__mingw_pformat"),
     r"pformat is linked in \(__mingw_pformat\)"),
]


def findings(data, with_symbols):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "wol.exe")
        with open(path, "wb") as f:
            f.write(data)
        return check_pe.findings(path, VERSION, with_symbols)[0]


class CheckPE(unittest.TestCase):
    def test_wol_exe_as_built_passes(self):
        self.assertEqual(findings(read(SHIPPED), False), [])
        self.assertEqual(findings(read(LINK), True), [])

    def test_the_stripped_one_has_no_symbols_to_check(self):
        self.assertEqual(findings(read(SHIPPED), True),
                         ["no symbol table, so the symbols' checks cannot run"])

    def test_each_fault_is_found_and_named(self):
        for what, image, kinds, change, expected in CASES:
            data = read(image)
            pe = pefile.PE(data=data)
            if check_pe.wide(pe) not in kinds:
                continue
            with self.subTest(what):
                broken = change(data, pe)
                self.assertNotEqual(broken, data)
                pattern = expected(change, pe) if callable(expected) else expected
                found = findings(broken, image == LINK)
                self.assertTrue(any(re.fullmatch(pattern, f) for f in found),
                                f"{pattern!r} in {found}")


if __name__ == "__main__":
    unittest.main()
