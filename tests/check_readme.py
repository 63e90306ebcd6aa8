"""Checks that each README quotes the usage screen exactly as wol -h writes
it, with the program named wol or wol.exe.

    check_readme.py WOL README...
"""
import re
import subprocess
import sys


def main(wol, *readmes):
    # -h writes the usage screen and sends nothing; -b keeps it so regardless.
    run = subprocess.run([wol, "-b", "127.0.0.1", "-h"], capture_output=True, text=True,
                         timeout=10)
    assert run.returncode == 0, run
    failures = []
    for readme in readmes:
        text = open(readme, encoding="utf-8").read()
        blocks = re.findall(r"^```\n(局域网唤醒工具 \(Wake-on-LAN\)\n.*?)^```$", text, re.M | re.S)
        if len(blocks) != 1:
            failures.append(f"{readme}: {len(blocks)} quotes of the usage screen, not 1")
            continue
        name = re.search(r"^  (\S+) \[选项\]", blocks[0], re.M)
        want = run.stderr.replace("  wol ", f"  {name[1] if name else 'wol'} ")
        if blocks[0] != want:
            failures.append(f"{readme}: the usage screen differs from what wol -h writes:\n"
                            f"{blocks[0]}\n---\n{want}")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"{len(readmes)} READMEs quote the usage screen as wol -h writes it")


if __name__ == "__main__":
    main(*sys.argv[1:])
