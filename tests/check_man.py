"""Checks the manual pages: mandoc's lint finds nothing in them, and the
options, types and defaults they list are those of the usage screen.

    check_man.py WOL PAGE...
"""
import re
import subprocess
import sys


def usage_options(wol):
    """{name: (type, default or None)} from the usage screen's listing."""
    # -h writes the usage screen and sends nothing; -b keeps it so regardless.
    run = subprocess.run([wol, "-b", "127.0.0.1", "-h"], capture_output=True, text=True,
                         timeout=10)
    assert run.returncode == 0, run
    listing = run.stderr.split("选项:\n", 1)[1]
    options = {}
    for head, help_line in re.findall(r"^  -(.+)\n    \t(.*)$", listing, re.M):
        name, kind = head.split(" ")
        default = re.search(r" \(default (.*)\)$", help_line)
        options[name] = (kind, default and default.group(1).strip('"'))
    return options


def page_options(text):
    """{name: (type, default or None)} from the page's option entries: a
    .TP tag `.BI \\-name " type"`, then a body that may hold the default."""
    options = {}
    body = r"((?:(?!\.(?:TP|IP|PP|SS|SH)\b).*\n)*)"  # up to the next paragraph
    entries = re.findall(r'^\.TP\n\.BI \\-(\S+) " (\S+)"\n' + body, text, re.M)
    for name, kind, body in entries:
        default = re.search(r"(?:Default: |默认值：)\\fB(.*?)\\fR", body)
        options[name] = (kind, default and default.group(1))
    return options


def main(wol, *pages):
    failures = []
    want = usage_options(wol)
    for page in pages:
        lint = subprocess.run(["mandoc", "-T", "lint", page], capture_output=True, text=True)
        if lint.returncode != 0 or lint.stdout or lint.stderr:
            failures.append(f"{page}: mandoc -T lint:\n{lint.stdout}{lint.stderr}")
        text = open(page, encoding="utf-8").read()
        got = page_options(text)
        if got != want:
            failures.append(f"{page}: options {got}, the usage screen has {want}")
        synopsis = text.split(".SH", 3)[2]
        for name in want:
            if f"\\-{name}\n" not in synopsis:
                failures.append(f"{page}: -{name} is not in the synopsis")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"{len(pages)} pages, options {want}")


if __name__ == "__main__":
    main(*sys.argv[1:])
