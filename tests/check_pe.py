"""Checks how a Windows executable is built, from objdump's reading of it:
a console program whose DllCharacteristics ask for ASLR with 64-bit
entropy, DEP and Terminal Server awareness, with the relocations ASLR
needs, importing only DLLs that every Windows has (never SHELL32, USER32
or GDI32, whose loading costs more than a whole run), and, unless it is
stripped, with the stack protector linked in and no winpthreads (a
single-threaded program has no use for the pthread runtime).

    check_pe.py WOL.EXE
"""
import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "ws2_32.dll", "iphlpapi.dll", "msvcrt.dll", "advapi32.dll",
               "ntdll.dll"}
CHARACTERISTICS = {0x0020: "HIGH_ENTROPY_VA", 0x0040: "DYNAMIC_BASE", 0x0100: "NX_COMPAT",
                   0x8000: "TERMINAL_SERVER_AWARE"}
CONSOLE = 3


def objdump(option, exe):
    return subprocess.run(["x86_64-w64-mingw32-objdump", option, exe], check=True,
                          capture_output=True, text=True).stdout


def main(exe):
    headers = objdump("-p", exe)
    failures = []
    characteristics = int(re.search(r"^DllCharacteristics\s+([0-9a-f]+)$", headers, re.M)[1], 16)
    for bit, name in CHARACTERISTICS.items():
        if not characteristics & bit:
            failures.append(f"DllCharacteristics 0x{characteristics:04x} lacks {name}")
    subsystem = int(re.search(r"^Subsystem\s+([0-9a-f]+)", headers, re.M)[1], 16)
    if subsystem != CONSOLE:
        failures.append(f"subsystem {subsystem}, not the console ({CONSOLE})")
    if not re.search(r"^\s+\d+ \.reloc\s", objdump("-h", exe), re.M):
        failures.append("no .reloc section: the image cannot be moved")
    imports = {name.lower() for name in re.findall(r"^\s+DLL Name: (\S+)$", headers, re.M)}
    if not imports or not imports <= SYSTEM_DLLS:
        failures.append(f"imports {sorted(imports)}, not only {sorted(SYSTEM_DLLS)}")
    symbols = objdump("-t", exe)
    stripped = "[  0]" not in symbols
    names = set(re.findall(r" (\S+)$", symbols, re.M))
    protector = {"__stack_chk_guard", "__stack_chk_fail"}
    if not stripped and not protector <= names:
        failures.append("the stack protector (__stack_chk_guard, __stack_chk_fail) is missing")
    pthreads = sorted(name for name in names if name.startswith("pthread_"))
    if not stripped and pthreads:
        failures.append(f"winpthreads is linked in: {', '.join(pthreads[:3])}, ...")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"DllCharacteristics 0x{characteristics:04x}, console, .reloc, imports "
          f"{', '.join(sorted(imports))}" + ("" if stripped else ", stack protector"))


if __name__ == "__main__":
    main(*sys.argv[1:])
