"""The command blocks of the pages, as written: each sh block of a section,
with the user it is run as, which its first line names ("# as root" or "#
as yourself", and where; in Chinese, "# 以 root 身份" or "# 以你自己的身份")."""
import os
import re

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# How the lines of a page are run, a script after it: by bash, which stops
# at the first that fails, a pipe's included.
BASH = ["bash", "-e", "-o", "pipefail", "-c"]


class Block:
    def __init__(self, text):
        first, _, _ = text.partition("\n")
        named = re.fullmatch(r"# (?:as (root|yourself)\b|以 (root) 身份|以(你自己)的身份).*", first)
        assert named, f"a block that names no user: {first!r}"
        self.user = "root" if "root" in named.groups() else "yourself"
        self.script = text
        self.lines = text.splitlines()[1:]

    def line(self, needle):
        """The one line that holds the needle."""
        [found] = [line for line in self.lines if needle in line]
        return found


def blocks(page, heading):
    """The sh blocks of a section of a page, in order; heading is the whole
    line, and the section ends at the next heading of its level or above
    (a line in a block that begins with # is no heading)."""
    with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    level = len(heading.split(" ", 1)[0])
    start = lines.index(heading + "\n") + 1
    section, fenced = [], False
    for line in lines[start:]:
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(rf"#{{1,{level}}} ", line):
            break
        section.append(line)
    return [Block(b) for b in re.findall(r"^```sh\n(.*?)^```$", "".join(section), re.M | re.S)]
