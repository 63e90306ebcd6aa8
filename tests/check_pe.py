"""Checks how wol.exe, 64-bit (PE32+) or 32-bit (PE32), is built and what
its resources say, from the image as Debian's pefile reads it and its code
as objdump disassembles it. Prints each finding and fails if there is one.

    /usr/bin/python3 check_pe.py WOL.EXE VERSION [--symbols]
VERSION has four parts (1.0.0.0); --symbols: the image must keep its
symbol table (the link, not the stripped copy), whose symbols are checked.
"""
import re
import struct
import subprocess
import sys

import pefile

import check_resources
from findings import report

# The functions wol.exe may import, each one Microsoft documents as present
# in Windows 7 or earlier (its "Minimum supported client"), or one that
# Windows 7's msvcrt.dll exports. A new import fails here until it has been
# looked up and added. IPHLPAPI is not among them: wol.exe loads it for
# -iface alone; nor is ADVAPI32, which GCC's own stack protector would bring.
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
        "TryEnterCriticalSection", "VirtualAlloc", "VirtualFree", "VirtualProtect",
        "VirtualQuery", "WaitForSingleObject", "WideCharToMultiByte", "WriteConsoleW", "WriteFile",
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
# What code that registers or runs exception handlers of the 32-bit kind
# imports.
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


def wide(pe):
    """Whether the image is PE32+, with 64-bit addresses."""
    return pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS


def section_name(section):
    return section.Name.rstrip(b"\0").decode("ascii", "replace")


def relocated(pe):
    """The RVAs that the base relocations patch with an address."""
    kind = IMAGE_REL_BASED_DIR64 if wide(pe) else IMAGE_REL_BASED_HIGHLOW
    return {entry.rva for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
            for entry in block.entries if entry.type == kind}


def imported(pe):
    """{DLL name in lower case: the names of the functions imported from it};
    an import by ordinal is named #ordinal."""
    return {entry.dll.decode("ascii", "replace").lower():
            {f"#{i.ordinal}" if i.import_by_ordinal else i.name.decode("ascii", "replace")
             for i in entry.imports}
            for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}


def uleb128(data, at):
    """An unsigned LEB128 number and the offset after it."""
    value = shift = 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        at, shift = at + 1, shift + 7
        if byte < 0x80:
            return value, at


def pointer_size(encoding, word):
    return {0x0: word, 0x2: 2, 0x3: 4, 0x4: 8, 0xA: 2, 0xB: 4, 0xC: 8}[encoding & 0xF]


def unwind_pointers(body, rva, word):
    """If a section's bytes are laid out as DWARF unwind tables (.eh_frame,
    whose name a stripped image no longer holds), the RVA and encoding of
    each pointer in them: the personality routine of a CIE, the code and
    language data an FDE covers; else None."""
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
                            at += 1 + pointer_size(body[at], word)
                cies[record - 4] = (augmentation, encodings)
            else:  # an FDE: its CIE, the code it covers, its data
                augmentation, encodings = cies[record - cie]
                pointers.append((rva + at, encodings["R"]))
                at += 2 * pointer_size(encodings["R"], word)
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


def disassemble(exe):
    """(address, bytes, mnemonic, operands) of every instruction objdump
    shows, each on one line (--insn-width: x86 instructions are at most 15
    bytes); a line of another kind that it does not know raises."""
    run = subprocess.run(["x86_64-w64-mingw32-objdump", "-d", "--insn-width=16", exe],
                         capture_output=True, text=True)
    if run.returncode:
        raise ValueError(f"objdump: {run.stderr.strip()}")
    listing = run.stdout
    found = []
    for line in listing.splitlines():
        instruction = re.fullmatch(r" *([0-9a-f]+):\t((?:[0-9a-f]{2} )+) *\t(\S+) *(.*)", line)
        if instruction:
            address, code, mnemonic, operands = instruction.groups()
            found.append((int(address, 16), bytes.fromhex(code), mnemonic, operands))
        elif not re.fullmatch(r"|\t\.\.\.|.*:\s+file format \S+|Disassembly of section \S+:"
                              r"|[0-9a-f]+ <[^>]*>:", line):
            raise ValueError(f"a line of objdump's that is read as nothing: {line!r}")
    if not found:
        raise ValueError("objdump shows no instruction")
    return found


def unrelocated_addresses(pe, code):
    """(section, RVA, address) of the addresses inside the image, held by
    aligned words of its data or, on x86, by the instructions of its code,
    that have no base relocation. x86 code holds absolute addresses
    anywhere in an instruction, so its instructions are read whole; x86-64
    code reaches the image relative to the instruction, and its aligned
    words are read like data. Unwind tables are read as such: their call
    frame instructions would read as addresses by chance, and only their
    absolute pointers are."""
    patched = relocated(pe)
    word = 8 if wide(pe) else 4
    unpack = "<Q" if wide(pe) else "<I"
    base, size = pe.OPTIONAL_HEADER.ImageBase, pe.OPTIONAL_HEADER.SizeOfImage

    def inside(address):
        return base <= address < base + size

    missing = []
    for section in pe.sections:
        name, rva, flags = section_name(section), section.VirtualAddress, section.Characteristics
        loaded = flags & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_CNT_INITIALIZED_DATA)
        if not loaded or flags & IMAGE_SCN_MEM_DISCARDABLE:
            continue
        # Code of x86 is read below; the import, export and resource tables
        # refer to the image by RVAs, which need no relocation.
        if flags & IMAGE_SCN_CNT_CODE and not wide(pe) or name in RVA_TABLES:
            continue
        body = section.get_data()[:min(section.Misc_VirtualSize, section.SizeOfRawData)]
        unwind = unwind_pointers(body, rva, word) if flags & IMAGE_SCN_CNT_INITIALIZED_DATA \
            else None
        if unwind is not None:
            for at, encoding in unwind:
                (value,) = struct.unpack_from(unpack, body, at - rva)
                if encoding & 0x70 == 0 and inside(value) and at not in patched:
                    missing.append((name, at, value))
            continue
        for offset in range(0, len(body) - word + 1, word):
            (value,) = struct.unpack_from(unpack, body, offset)
            if inside(value) and rva + offset not in patched:
                missing.append((name, rva + offset, value))
    if not wide(pe):
        for address, instruction, _, operands in code:
            for value in (int(v, 16) for v in re.findall(r"0x([0-9a-f]+)", operands)):
                at = instruction.find(struct.pack("<I", value)) if inside(value) else -1
                if at >= 0 and address - base + at not in patched:
                    missing.append((".text", address - base + at, value))
    return missing


def registers_exception_handlers(code):
    """Instructions that reach the head of a 32-bit thread's chain of
    exception handlers, the first word its FS segment holds: code that
    registers a handler writes it there."""
    return [f"0x{address:x}: {mnemonic} {operands}" for address, _, mnemonic, operands in code
            if re.search(r"%fs:(0x0)?\(|%fs:0x0\b|%fs:0\b", operands)]


def symbols(exe, is_wide):
    """The names of an image's symbols; 32-bit ones also without the leading
    underscore of their C names."""
    table = subprocess.run(["x86_64-w64-mingw32-objdump", "-t", exe], check=True,
                           capture_output=True, text=True).stdout
    names = set(re.findall(r"^\[ *\d+\].* (\S+)$", table, re.M))
    return names if is_wide else names | {name[1:] for name in names if name.startswith("_")}


def findings(exe, version, with_symbols=False):
    """What is wrong with the image, and a line that sums up what was
    checked when nothing is."""
    pe = pefile.PE(exe)
    is_wide = wide(pe)
    failures = [f"pefile warns: {warning}" for warning in pe.get_warnings()]
    header = pe.OPTIONAL_HEADER
    if header.CheckSum and not pe.verify_checksum():
        failures.append(f"checksum 0x{header.CheckSum:08x}, computed "
                        f"0x{pe.generate_checksum():08x}")
    for section in pe.sections:
        if section.IMAGE_SCN_MEM_WRITE and section.IMAGE_SCN_MEM_EXECUTE:
            failures.append(f"section {section_name(section)} is writable and executable")
    wanted = dict(CHARACTERISTICS)
    # High-entropy ASLR on 64-bit Windows; on 32-bit Windows no exception
    # handler of the image's own, which holds when no code registers one.
    wanted.update({HIGH_ENTROPY_VA: "HIGH_ENTROPY_VA"} if is_wide else {NO_SEH: "NO_SEH"})
    for bit, name in wanted.items():
        if not header.DllCharacteristics & bit:
            failures.append(f"DllCharacteristics 0x{header.DllCharacteristics:04x} lacks {name}")
    if header.Subsystem != CONSOLE:
        failures.append(f"subsystem {header.Subsystem}, not the console ({CONSOLE})")
    machine, machine_name = MACHINES[is_wide]
    if pe.FILE_HEADER.Machine != machine:
        failures.append(f"machine 0x{pe.FILE_HEADER.Machine:x} in a "
                        f"{'PE32+' if is_wide else 'PE32'} image, not {machine_name}")
    # High-entropy ASLR takes effect only in an image that takes addresses
    # above 2 GiB.
    characteristics = pe.FILE_HEADER.Characteristics
    wanted_file = EXECUTABLE_IMAGE | (LARGE_ADDRESS_AWARE if is_wide else 0)
    if characteristics & (wanted_file | DLL) != wanted_file:
        failures.append(f"Characteristics 0x{characteristics:04x}: not an executable"
                        + (" that is large address aware" if is_wide else "") + ", or a DLL")
    # Every address the image holds has a base relocation, so that ASLR can
    # move it: Wine always loads it at its preferred base, so no run would
    # show a missing one.
    try:
        code = disassemble(exe)
    except (ValueError, subprocess.CalledProcessError) as error:
        failures.append(f"the code cannot be read: {error}")
        code = []
    relocations = len(relocated(pe))
    if not relocations:
        failures.append("no base relocations: the image cannot be moved")
    for section, rva, address in unrelocated_addresses(pe, code)[:5]:
        failures.append(f"{section} at RVA 0x{rva:x} holds the address 0x{address:x} "
                        "without a base relocation")
    imports = imported(pe)
    if set(imports) != set(WINDOWS7):
        failures.append(f"imports {sorted(imports)}, not {sorted(WINDOWS7)}")
    for name, functions in imports.items():
        known = WINDOWS7.get(name, set()) | (WINDOWS7_X64.get(name, set()) if is_wide else set())
        if functions - known:
            failures.append(f"imports {', '.join(sorted(functions - known))} from {name}, "
                            "which are not known to be in Windows 7")
    if not is_wide:
        seh = sorted(f for functions in imports.values() for f in functions if SEH_RUNTIME.search(f))
        if seh:
            failures.append(f"imports {', '.join(seh)}: it has exception handlers, yet NO_SEH")
        for instruction in registers_exception_handlers(code)[:5]:
            failures.append(f"reaches the exception handler chain, yet NO_SEH: {instruction}")
    stripped = pe.FILE_HEADER.NumberOfSymbols == 0
    if stripped and with_symbols:
        failures.append("no symbol table, so the symbols' checks cannot run")
    if not stripped:
        names = symbols(exe, is_wide)
        if not {"__stack_chk_guard", "__stack_chk_fail"} <= names:
            failures.append("the stack protector (__stack_chk_guard, __stack_chk_fail) is missing")
        pthreads = sorted(name for name in names if name.startswith("pthread_"))
        if pthreads:
            failures.append(f"winpthreads is linked in: {', '.join(pthreads[:3])}, ...")
        for symbol, what in UNWANTED.items():
            if symbol in names:
                failures.append(f"{what} is linked in ({symbol})")
    resource_failures, resource_summary = check_resources.check(pe, version)
    failures += resource_failures
    summary = (f"{'PE32+' if is_wide else 'PE32'}, {machine_name}, Characteristics "
               f"0x{characteristics:04x}, DllCharacteristics 0x{header.DllCharacteristics:04x}, "
               f"console, checksum {'right' if header.CheckSum else 'not set'}, no section "
               f"writable and executable, {relocations} relocations covering every address, "
               f"imports {', '.join(sorted(imports))} as Windows 7 has them"
               + ("" if is_wide else ", no exception handler")
               + ("" if stripped else ", stack protector, no gdtoa or pformat")
               + f"; {resource_summary}")
    return failures, summary


def main(exe, version, *options):
    report(*findings(exe, version, "--symbols" in options))


if __name__ == "__main__":
    main(*sys.argv[1:])
