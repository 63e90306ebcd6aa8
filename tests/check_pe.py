"""Checks how a Windows executable, 64-bit (PE32+) or 32-bit (PE32), is
built: an executable image for x86-64 or x86 as its format says, a console
program whose DllCharacteristics ask for ASLR, DEP and Terminal Server
awareness, with 64-bit entropy on 64-bit Windows (and large addresses,
without which that entropy has nowhere to go); on 32-bit
Windows marked as calling no exception handler of its own (NO_SEH), which
holds when no code of it registers one; importing exactly the DLLs wol.exe
needs (never ADVAPI32, which GCC's own stack protector would bring, nor
IPHLPAPI, which is loaded only for -iface), and from them only functions
that Windows 7 has; with a base relocation for every address of its image
that its code and data hold, so that ASLR can move it (Wine always loads it
at its preferred base, so no run would show a missing one); and, unless it
is stripped, with our stack protector, without winpthreads, and without the
C++ runtime's demangler and the formatted printing it drags in (gdtoa,
pformat), which --wrap=__cxa_demangle keeps out.

    check_pe.py WOL.EXE [--symbols]    (--symbols: it must have its symbol table)
"""
import re
import struct
import subprocess
import sys

# The functions wol.exe may import, each one Microsoft documents as present
# in Windows 7 or earlier (its "Minimum supported client"), or one that
# Windows 7's msvcrt.dll exports. A new import fails here until it has been
# looked up and added.
WINDOWS7 = {
    "kernel32.dll": {
        "CloseHandle", "CreateSemaphoreW", "DeleteCriticalSection", "EnterCriticalSection",
        "FormatMessageA", "FormatMessageW", "FreeLibrary", "GetConsoleMode", "GetCurrentProcess",
        "GetCurrentProcessId", "GetCurrentThreadId", "GetLastError", "GetModuleHandleA",
        "GetModuleHandleW", "GetProcAddress", "GetStartupInfoA", "GetStdHandle",
        "GetSystemDirectoryW", "GetSystemTimeAsFileTime", "GetThreadId",
        "InitializeCriticalSection", "LeaveCriticalSection", "LoadLibraryA", "LoadLibraryW",
        "LocalFree", "MultiByteToWideChar", "QueryPerformanceCounter", "RaiseException",
        "RaiseFailFastException", "ReleaseSemaphore", "SetLastError", "SetUnhandledExceptionFilter",
        "Sleep", "TerminateProcess", "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue",
        "TryEnterCriticalSection", "VirtualProtect", "VirtualQuery", "WaitForSingleObject",
        "WideCharToMultiByte", "WriteConsoleW", "WriteFile",
    },
    "msvcrt.dll": {
        "__getmainargs", "__initenv", "__iob_func", "__p__acmdln", "__p__commode", "__p__fmode",
        "__set_app_type", "__setusermatherr", "__wgetmainargs", "_acmdln", "_amsg_exit", "_cexit",
        "_close", "_commode", "_errno", "_fmode", "_initterm", "_iob", "_onexit", "_read", "abort",
        "calloc", "exit", "fprintf", "fputc", "fputs", "free", "fwrite", "getenv", "malloc",
        "memchr", "memcmp", "memcpy", "memmove", "memset", "realloc", "signal", "strchr",
        "strcmp", "strerror", "strlen", "strncmp", "strtoul", "vfprintf", "wcslen",
    },
    "ws2_32.dll": {
        "WSAGetLastError", "WSAStartup", "bind", "closesocket", "getsockname", "htons", "ntohs",
        "sendto", "setsockopt", "socket",
    },
}
# The unwinding of 64-bit Windows, which its KERNEL32 alone exports.
WINDOWS7_X64 = {"kernel32.dll": {"RtlCaptureContext", "RtlLookupFunctionEntry", "RtlUnwindEx",
                                 "RtlVirtualUnwind", "__C_specific_handler"}}
# What code that registers or runs exception handlers of the 32-bit kind imports.
SEH_RUNTIME = re.compile(r"_except_handler|_CxxFrameHandler|_EH_prolog|RtlUnwind$|_global_unwind"
                         r"|_local_unwind|_XcptFilter")
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT, NO_SEH, TERMINAL_SERVER_AWARE = \
    0x0020, 0x0040, 0x0100, 0x0400, 0x8000
CHARACTERISTICS = {DYNAMIC_BASE: "DYNAMIC_BASE", NX_COMPAT: "NX_COMPAT",
                   TERMINAL_SERVER_AWARE: "TERMINAL_SERVER_AWARE"}
CONSOLE = 3
MACHINES = {True: (0x8664, "AMD64"), False: (0x14C, "I386")}  # by whether PE32+
EXECUTABLE_IMAGE, LARGE_ADDRESS_AWARE, DLL = 0x0002, 0x0020, 0x2000
# Symbols that stand for pieces of the runtimes that must not be linked in.
UNWANTED = {"__cxa_demangle": "the C++ runtime's demangler", "__gdtoa": "gdtoa",
            "__mingw_pformat": "pformat"}
IMAGE_REL_BASED_HIGHLOW, IMAGE_REL_BASED_DIR64 = 3, 10
IMAGE_SCN_CNT_CODE, IMAGE_SCN_CNT_INITIALIZED_DATA = 0x20, 0x40
IMAGE_SCN_MEM_DISCARDABLE = 0x02000000  # the relocations and the debug information
RVA_TABLES = {".idata", ".edata", ".rsrc"}


def objdump(option, exe):
    return subprocess.run(["x86_64-w64-mingw32-objdump", option, exe], check=True,
                          capture_output=True, text=True).stdout


class Image:
    """The parts of a PE32 or PE32+ file that the checks read."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        self.machine, sections, optional_size, self.file_characteristics = \
            struct.unpack_from("<HH12xHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        assert magic in (0x10B, 0x20B), "neither PE32 nor PE32+"
        self.wide = magic == 0x20B  # 64-bit addresses
        self.word = 8 if self.wide else 4
        self.base = struct.unpack_from("<Q", data, optional + 24)[0] if self.wide else \
            struct.unpack_from("<I", data, optional + 28)[0]
        self.size = struct.unpack_from("<I", data, optional + 56)[0]
        self.subsystem, self.characteristics = struct.unpack_from("<HH", data, optional + 68)
        directories = optional + (112 if self.wide else 96)
        count = struct.unpack_from("<I", data, directories - 4)[0]
        # (RVA, size) of each table the optional header locates: the
        # resources are the third, the base relocations the sixth.
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(min(count, 16))]
        self.relocation_directory = self.directories[5]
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

    def inside(self, address):
        return self.base <= address < self.base + self.size

    def relocated(self):
        """The RVAs that the base relocations patch with an address."""
        kind = IMAGE_REL_BASED_DIR64 if self.wide else IMAGE_REL_BASED_HIGHLOW
        rva, size = self.relocation_directory
        table = self.read(rva, size) if size else b""
        found, at = set(), 0
        while at + 8 <= len(table):
            page, block = struct.unpack_from("<II", table, at)
            for (entry,) in struct.iter_unpack("<H", table[at + 8:at + block]):
                if entry >> 12 == kind:
                    found.add(page + (entry & 0xFFF))
            at += max(block, 8)
        return found

    def unwind_pointers(self, body, rva):
        """If a section's bytes are laid out as DWARF unwind tables
        (.eh_frame, whose name a stripped image no longer holds), the RVA
        and encoding of each pointer in them: the personality routine of a
        CIE, the code and language data an FDE covers; else None."""
        pointers, cies, at = [], {}, 0
        try:
            while at + 4 <= len(body):
                (length,) = struct.unpack_from("<I", body, at)
                if length == 0:  # the end
                    return pointers if cies else None
                record, end = at + 4, at + 4 + length
                (cie,) = struct.unpack_from("<I", body, record)
                at = record + 4
                if cie == 0:  # a CIE: version, augmentation, factors, its data
                    augmentation = body[at + 1:body.index(b"\0", at + 1)].decode("ascii")
                    at += 2 + len(augmentation)
                    at = uleb128(body, at)[1]
                    at = uleb128(body, at)[1]  # signed, read for its length alone
                    at = at + 1 if body[record + 4] == 1 else uleb128(body, at)[1]
                    encodings = {"R": 0}  # absolute unless said otherwise
                    if augmentation.startswith("z"):
                        at = uleb128(body, at)[1]
                        for letter in augmentation[1:]:
                            if letter in "RL":
                                encodings[letter] = body[at]
                                at += 1
                            elif letter == "P":
                                pointers.append((rva + at + 1, body[at]))
                                at += 1 + self.pointer_size(body[at])
                    cies[record - 4] = (augmentation, encodings)
                else:  # an FDE: its CIE, the code it covers, its data
                    augmentation, encodings = cies[record - cie]
                    pointers.append((rva + at, encodings["R"]))
                    at += 2 * self.pointer_size(encodings["R"])
                    if "L" in encodings:
                        length_of_data, at = uleb128(body, at)
                        if length_of_data:
                            pointers.append((rva + at, encodings["L"]))
                if end > len(body) or cie > record:
                    return None
                at = end
        except (IndexError, KeyError, UnicodeDecodeError, ValueError, struct.error):
            return None
        return pointers if cies and not body[at:].strip(b"\0") else None

    def pointer_size(self, encoding):
        return {0x0: self.word, 0x2: 2, 0x3: 4, 0x4: 8, 0xA: 2, 0xB: 4, 0xC: 8}[encoding & 0xF]

    def unrelocated_addresses(self, disassembly):
        """RVAs of the addresses inside the image, held by aligned words of
        its data or, on x86, by the instructions of its code, that have no
        base relocation. x86 code holds absolute addresses anywhere in an
        instruction, so its instructions are read from the disassembly;
        x86-64 code reaches the image relative to the instruction, and its
        aligned words are read like data. Unwind tables are read as such:
        their call frame instructions would read as addresses by chance, and
        only their absolute pointers are."""
        relocated = self.relocated()
        unpack = "<Q" if self.wide else "<I"
        missing = []
        for name, rva, vsize, raw, raw_size, flags in self.sections:
            loaded = flags & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_CNT_INITIALIZED_DATA)
            if not loaded or flags & IMAGE_SCN_MEM_DISCARDABLE:
                continue
            # Code of x86 is read below; the import, export and resource
            # tables refer to the image by RVAs, which need no relocation.
            if flags & IMAGE_SCN_CNT_CODE and not self.wide or name in RVA_TABLES:
                continue
            body = self.data[raw:raw + min(vsize, raw_size)]
            unwind = self.unwind_pointers(body, rva) if flags & IMAGE_SCN_CNT_INITIALIZED_DATA \
                else None
            if unwind is not None:
                for at, encoding in unwind:
                    (word,) = struct.unpack_from(unpack, self.data, raw + at - rva)
                    if encoding & 0x70 == 0 and self.inside(word) and at not in relocated:
                        missing.append((name, at, word))
                continue
            for offset in range(0, len(body) - self.word + 1, self.word):
                (word,) = struct.unpack_from(unpack, body, offset)
                if self.inside(word) and rva + offset not in relocated:
                    missing.append((name, rva + offset, word))
        if not self.wide:
            for address, code, operands in instructions(disassembly):
                for value in map(lambda v: int(v, 16), re.findall(r"0x([0-9a-f]+)", operands)):
                    at = code.find(struct.pack("<I", value)) if self.inside(value) else -1
                    if at >= 0 and address - self.base + at not in relocated:
                        missing.append((".text", address - self.base + at, value))
        return missing


def imported(image):
    """{DLL name in lower case: the names of the functions imported from it},
    read from the import directory (objdump words it differently from one
    binutils to the next); an import by ordinal is named #ordinal."""
    rva, _ = image.directories[1]
    imports, at = {}, rva
    while True:
        lookup, _, _, name, thunks = struct.unpack("<5I", image.read(at, 20))
        if not name:
            return imports
        functions = imports.setdefault(cstring(image, name).lower(), set())
        entry = lookup or thunks
        while word := struct.unpack("<Q" if image.wide else "<I", image.read(entry, image.word))[0]:
            if word >> (8 * image.word - 1):
                functions.add(f"#{word & 0xFFFF}")
            else:
                functions.add(cstring(image, (word & 0x7FFFFFFF) + 2))  # past the hint
            entry += image.word
        at += 20


def cstring(image, rva):
    """The NUL-terminated text at an RVA: a DLL's or a function's name, which
    are short."""
    text = image.read(rva, 256)
    return text[:text.index(b"\0")].decode("ascii")


def uleb128(data, at):
    """An unsigned LEB128 number and the offset after it."""
    value = shift = 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at, shift = at + 1, shift + 7
        if byte < 0x80:
            return value, at


def instructions(disassembly):
    """(address, bytes, operands) of each instruction objdump shows."""
    for line in disassembly.splitlines():
        found = re.match(r"^ *([0-9a-f]+):\t([0-9a-f ]+)\t\S+\s*(.*)$", line)
        if found:
            yield int(found[1], 16), bytes.fromhex(found[2]), found[3]


def registers_exception_handlers(disassembly):
    """Instructions that reach the head of a 32-bit thread's chain of
    exception handlers, the first word its FS segment holds: code that
    registers a handler writes it there."""
    return [f"0x{address:x}: {operands}" for address, _, operands in instructions(disassembly)
            if re.search(r"%fs:(0x0)?\(|%fs:0x0\b|%fs:0\b", operands)]


def main(exe, *options):
    with open(exe, "rb") as f:
        image = Image(f.read())
    failures = []
    wanted = dict(CHARACTERISTICS)
    wanted.update({HIGH_ENTROPY_VA: "HIGH_ENTROPY_VA"} if image.wide else {NO_SEH: "NO_SEH"})
    for bit, name in wanted.items():
        if not image.characteristics & bit:
            failures.append(f"DllCharacteristics 0x{image.characteristics:04x} lacks {name}")
    if image.subsystem != CONSOLE:
        failures.append(f"subsystem {image.subsystem}, not the console ({CONSOLE})")
    machine, machine_name = MACHINES[image.wide]
    if image.machine != machine:
        failures.append(f"machine 0x{image.machine:x} in a {'PE32+' if image.wide else 'PE32'} "
                        f"image, not {machine_name}")
    # High-entropy ASLR takes effect only in an image that takes addresses
    # above 2 GiB.
    wanted_file = EXECUTABLE_IMAGE | (LARGE_ADDRESS_AWARE if image.wide else 0)
    if image.file_characteristics & (wanted_file | DLL) != wanted_file:
        failures.append(f"Characteristics 0x{image.file_characteristics:04x}: not an executable"
                        + (" that is large address aware" if image.wide else "") + ", or a DLL")
    disassembly = objdump("-d", exe)
    relocations = len(image.relocated())
    if not relocations:
        failures.append("no base relocations: the image cannot be moved")
    for section, rva, word in image.unrelocated_addresses(disassembly)[:5]:
        failures.append(f"{section} at RVA 0x{rva:x} holds the address 0x{word:x} "
                        "without a base relocation")
    imports = imported(image)
    if set(imports) != set(WINDOWS7):
        failures.append(f"imports {sorted(imports)}, not {sorted(WINDOWS7)}")
    for name, functions in imports.items():
        known = WINDOWS7.get(name, set()) | (WINDOWS7_X64.get(name, set()) if image.wide else set())
        if functions - known:
            failures.append(f"imports {', '.join(sorted(functions - known))} from {name}, "
                            "which are not known to be in Windows 7")
    if not image.wide:
        seh = sorted(f for functions in imports.values() for f in functions if SEH_RUNTIME.search(f))
        if seh:
            failures.append(f"imports {', '.join(seh)}: it has exception handlers, yet NO_SEH")
        for instruction in registers_exception_handlers(disassembly)[:5]:
            failures.append(f"reaches the exception handler chain, yet NO_SEH: {instruction}")
    symbols = objdump("-t", exe)
    stripped = "[  0]" not in symbols
    if stripped and "--symbols" in options:
        failures.append("no symbol table, so the symbols' checks cannot run")
    names = set(re.findall(r" (\S+)$", symbols, re.M))
    if not stripped:
        # 32-bit symbols carry the leading underscore of their C names.
        names |= {name[1:] for name in names if name.startswith("_") and not image.wide}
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
    print(f"{'PE32+' if image.wide else 'PE32'}, {machine_name}, Characteristics "
          f"0x{image.file_characteristics:04x}, DllCharacteristics "
          f"0x{image.characteristics:04x}, console, {relocations} relocations covering every "
          f"address, imports {', '.join(sorted(imports))} as Windows 7 has them"
          + ("" if image.wide else ", no exception handler")
          + ("" if stripped else ", stack protector, no demangler, gdtoa or pformat"))


if __name__ == "__main__":
    main(*sys.argv[1:])
