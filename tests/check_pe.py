"""Checks how a Windows executable is built: a console program whose
DllCharacteristics ask for ASLR with 64-bit entropy, DEP and Terminal Server
awareness; importing exactly the DLLs wol.exe needs (never ADVAPI32, which
GCC's own stack protector would bring, nor IPHLPAPI, which is loaded only
for -iface); with a base relocation for every word of its image that holds
an address inside it, so that ASLR can move it (Wine always loads it at its
preferred base, so no run would show a missing one); and, unless it is
stripped, with our stack protector, without winpthreads, and without the
C++ runtime's demangler and the formatted printing it drags in (gdtoa,
pformat), which --wrap=__cxa_demangle keeps out.

    check_pe.py WOL.EXE
"""
import re
import struct
import subprocess
import sys

IMPORTS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll"}
CHARACTERISTICS = {0x0020: "HIGH_ENTROPY_VA", 0x0040: "DYNAMIC_BASE", 0x0100: "NX_COMPAT",
                   0x8000: "TERMINAL_SERVER_AWARE"}
CONSOLE = 3
# Symbols that stand for pieces of the runtimes that must not be linked in.
UNWANTED = {"__cxa_demangle": "the C++ runtime's demangler", "__gdtoa": "gdtoa",
            "__mingw_pformat": "pformat"}
IMAGE_REL_BASED_DIR64 = 10
IMAGE_SCN_CNT_CODE, IMAGE_SCN_CNT_INITIALIZED_DATA = 0x20, 0x40
IMAGE_SCN_MEM_DISCARDABLE = 0x02000000  # the relocations and the debug information


def objdump(option, exe):
    return subprocess.run(["x86_64-w64-mingw32-objdump", option, exe], check=True,
                          capture_output=True, text=True).stdout


class Image:
    """The parts of a PE32+ file that the checks read."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        sections, optional_size = struct.unpack_from("<2xH12xH", data, pe + 4)
        optional = pe + 24
        assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not PE32+"
        self.base, self.size = struct.unpack_from("<Q", data, optional + 24)[0], \
            struct.unpack_from("<I", data, optional + 56)[0]
        self.subsystem, self.characteristics = struct.unpack_from("<HH", data, optional + 68)
        self.relocation_directory = struct.unpack_from("<II", data, optional + 112 + 5 * 8)
        self.sections = []  # (name, rva, virtual size, file offset, raw size, flags)
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(), rva, vsize, raw, raw_size, flags))

    def read(self, rva, size):
        for _, start, vsize, raw, raw_size, _ in self.sections:
            if start <= rva < start + max(vsize, raw_size):
                offset = rva - start
                return self.data[raw + offset:raw + offset + size]
        raise ValueError(f"RVA 0x{rva:x} is in no section")

    def relocated(self):
        """The RVAs that the base relocations patch with a 64-bit address."""
        rva, size = self.relocation_directory
        table = self.read(rva, size) if size else b""
        found, at = set(), 0
        while at + 8 <= len(table):
            page, block = struct.unpack_from("<II", table, at)
            for (entry,) in struct.iter_unpack("<H", table[at + 8:at + block]):
                if entry >> 12 == IMAGE_REL_BASED_DIR64:
                    found.add(page + (entry & 0xFFF))
            at += max(block, 8)
        return found

    def unrelocated_addresses(self):
        """RVAs of aligned words in code and data that hold an address
        inside the image but have no base relocation."""
        relocated = self.relocated()
        missing = []
        for name, rva, vsize, raw, raw_size, flags in self.sections:
            loaded = flags & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_CNT_INITIALIZED_DATA)
            if not loaded or flags & IMAGE_SCN_MEM_DISCARDABLE:
                continue
            body = self.data[raw:raw + min(vsize, raw_size)]
            for offset in range(0, len(body) - 7, 8):
                (word,) = struct.unpack_from("<Q", body, offset)
                if self.base <= word < self.base + self.size and rva + offset not in relocated:
                    missing.append((name, rva + offset, word))
        return missing


def main(exe):
    with open(exe, "rb") as f:
        image = Image(f.read())
    failures = []
    for bit, name in CHARACTERISTICS.items():
        if not image.characteristics & bit:
            failures.append(f"DllCharacteristics 0x{image.characteristics:04x} lacks {name}")
    if image.subsystem != CONSOLE:
        failures.append(f"subsystem {image.subsystem}, not the console ({CONSOLE})")
    relocations = len(image.relocated())
    if not relocations:
        failures.append("no base relocations: the image cannot be moved")
    for section, rva, word in image.unrelocated_addresses()[:5]:
        failures.append(f"{section} at RVA 0x{rva:x} holds the address 0x{word:x} "
                        "without a base relocation")
    headers = objdump("-p", exe)
    imports = {name.lower() for name in re.findall(r"^\s+DLL Name: (\S+)$", headers, re.M)}
    if imports != IMPORTS:
        failures.append(f"imports {sorted(imports)}, not {sorted(IMPORTS)}")
    symbols = objdump("-t", exe)
    stripped = "[  0]" not in symbols
    names = set(re.findall(r" (\S+)$", symbols, re.M))
    if not stripped:
        if not {"__stack_chk_guard", "__stack_chk_fail"} <= names:
            failures.append("the stack protector (__stack_chk_guard, __stack_chk_fail) is missing")
        pthreads = sorted(name for name in names if name.startswith("pthread_"))
        if pthreads:
            failures.append(f"winpthreads is linked in: {', '.join(pthreads[:3])}, ...")
        for symbol, what in UNWANTED.items():
            if symbol in names:
                failures.append(f"{what} is linked in ({symbol})")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"DllCharacteristics 0x{image.characteristics:04x}, console, {relocations} "
          f"relocations covering every address, imports {', '.join(sorted(imports))}"
          + ("" if stripped else ", stack protector, no demangler, gdtoa or pformat"))


if __name__ == "__main__":
    main(*sys.argv[1:])
