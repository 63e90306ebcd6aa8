"""Checks that a Windows executable imports only DLLs every Windows has, so
that the one file runs on a bare system."""
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "iphlpapi.dll", "shell32.dll"}

dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", sys.argv[1]], check=True,
                      capture_output=True, text=True).stdout
imports = {line.split(":", 1)[1].strip().lower()
           for line in dump.splitlines() if line.strip().startswith("DLL Name:")}
print("imports:", ", ".join(sorted(imports)))
if not imports or not imports <= SYSTEM_DLLS:
    sys.exit(f"not a system DLL: {', '.join(sorted(imports - SYSTEM_DLLS)) or '(no imports read)'}")
