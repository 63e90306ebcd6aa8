"""Checks the manual pages and the READMEs against the usage screen that
wol -h writes, each Markdown document against its translation (X.md and
X.zh-CN.md), and their links (see the checks below for what each one holds
them to).

    check_docs.py WOL DOCUMENT...    (README*.md, or manual pages)
"""
import collections
import os
import re
import subprocess
import sys
import unicodedata

# Full-width punctuation: CJK symbols and punctuation, full-width forms.
FULL_WIDTH_PUNCTUATION = re.compile("[\u3000-\u303f\uff00-\uff65] ")


def usage_screen(wol):
    # -h writes the usage screen and sends nothing; -b keeps it so regardless.
    run = subprocess.run([wol, "-b", "127.0.0.1", "-h"], capture_output=True, text=True,
                         timeout=10)
    assert run.returncode == 0, run
    return run.stderr


def usage_options(screen):
    """{name: (type, default or None)} from the usage screen's listing."""
    listing = screen.split("选项:\n", 1)[1]
    options = {}
    for head, help_line in re.findall(r"^  -(.+)\n    \t(.*)$", listing, re.M):
        name, kind = head.split(" ")
        default = re.search(r" \(default (.*)\)$", help_line)
        options[name] = (kind, default and default.group(1).strip('"'))
    return options


def placeholders(screen, page):
    """What the synopsis calls an address and more addresses: the usage
    screen's words in the Chinese page, MAC in the English one."""
    if "/zh_CN/" in page:
        return re.search(r"\[选项\] <(\S+)> \[(\S+?)\.\.\.\]", screen).groups()
    return ("MAC", "MAC")


def page_options(text):
    """{name: (type, default or None)} from the page's option entries: a
    .TP tag `.BI \\-name " type"`, then a body that may hold the default."""
    options = {}
    body = r"((?:(?!\.(?:TP|IP|PP|SS|SH)\b).*\n)*)"  # up to the next paragraph
    entries = re.findall(r'^\.TP\n\.BI \\-(\S+) " (\S+)"\n' + body, text, re.M)
    for name, kind, body in entries:
        default = re.search(r"(?:Default: |默认值：(?:\\:)?)\\fB(.*?)\\fR", body)
        options[name] = (kind, default and default.group(1))
    return options


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line.expandtabs())


def rendered(page):
    """The page as man shows it on an 80-column terminal, line by line."""
    env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    run = subprocess.run(["man", "-l", page], capture_output=True, text=True, env=env, check=True)
    return run.stdout.splitlines()


def check_synopsis(page, section, want, placeholders):
    """The synopsis: .B wol, an .RB/.IR pair for each option, then the
    address placeholders."""
    lines = section.splitlines()[1:]
    options = re.findall(r"^\.RB \[ \\-(\S+)\n\.IR (\S+) \]$", "\n".join(lines[1:-2]), re.M)
    expected = ([".B wol"] + [f".RB [ \\-{name}\n.IR {kind} ]" for name, kind in options]
                + [".I {}".format(placeholders[0]), ".RI [ {} ...]".format(placeholders[1])])
    failures = []
    if "\n".join(lines) != "\n".join(expected):
        failures.append(f"{page}: the synopsis is not the program, its options and "
                        f"{' '.join(placeholders)}:\n" + "\n".join(lines))
    got = {name: kind for name, kind in options}
    if sorted(got.items()) != sorted((name, kind) for name, (kind, _) in want.items()) \
            or len(options) != len(got):
        failures.append(f"{page}: the synopsis shows the options {options}, the usage "
                        f"screen has {sorted(want)}")
    return failures


def check_page(page, want, placeholders):
    """A manual page: mandoc's lint finds nothing; the options, types and
    defaults it lists are the usage screen's; the synopsis is the program,
    each of those options with its type and the address placeholders (the
    usage screen's own in the Chinese page, MAC in the English one); as man
    shows it on an 80-column terminal, no line is wider, and no half-width
    space follows full-width punctuation."""
    failures = []
    lint = subprocess.run(["mandoc", "-T", "lint", page], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        failures.append(f"{page}: mandoc -T lint:\n{lint.stdout}{lint.stderr}")
    text = open(page, encoding="utf-8").read()
    got = page_options(text)
    if got != want:
        failures.append(f"{page}: options {got}, the usage screen has {want}")
    failures += check_synopsis(page, text.split(".SH", 3)[2], want, placeholders)
    for number, line in enumerate(rendered(page), 1):
        if columns(line) > 80:
            failures.append(f"{page}: line {number} is wider than 80 columns: {line}")
        if FULL_WIDTH_PUNCTUATION.search(line):
            failures.append(f"{page}: line {number} has a space after full-width punctuation: "
                            f"{line}")
    return failures


def check_readme(readme, screen):
    """A README quotes the usage screen once, exactly, naming the program
    wol or wol.exe."""
    text = open(readme, encoding="utf-8").read()
    quotes = re.findall(r"^```\n(局域网唤醒工具 \(Wake-on-LAN\)\n.*?)^```$", text, re.M | re.S)
    if len(quotes) != 1:
        return [f"{readme}: {len(quotes)} quotes of the usage screen, not 1"]
    name = re.search(r"^  (\S+) \[选项\]", quotes[0], re.M)
    if not name or name[1] not in ("wol", "wol.exe"):
        return [f"{readme}: the usage screen names the program "
                f"{name[1] if name else 'nothing'}, not wol or wol.exe"]
    want = screen.replace("  wol ", f"  {name[1]} ")
    if quotes[0] != want:
        return [f"{readme}: the usage screen differs from what wol -h writes:\n"
                f"{quotes[0]}\n---\n{want}"]
    return []


def code_blocks(text):
    """Each fenced block: its language and its lines, without comments, the
    words that echo and Write-Error show, or the program's name."""
    blocks = []
    for language, body in re.findall(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S):
        lines = []
        for line in body.splitlines():
            if language in ("sh", "powershell"):  # both comment with #
                line = re.sub(r"(^|\s+)#.*$", "", line)
            line = re.sub(r"\b(echo|Write-Error) .*$", r"\1 ...", line)
            line = re.sub(r"^  wol\.exe\b", "  wol", line)
            if line.strip():
                lines.append(line.rstrip())
        blocks.append(f"```{language}\n" + "\n".join(lines))
    return sorted(blocks)


def tables(text):
    """Each table as the names in code of its rows, sorted, rows in order of
    their first name; the table of the help texts in English left out."""
    found = []
    for table in re.findall(r"(?:^\|.*\|\n)+", text, re.M):
        if "in English |" in table.splitlines()[0]:
            continue
        rows = [" ".join(re.findall(r"`[^`]*`", row)) for row in table.splitlines()[2:]]
        found.append(" / ".join(sorted(rows)))
    return sorted(found)


def uncommented(text):
    """The text as it shows: without its HTML comments."""
    return re.sub(r"<!--.*?-->\n?", "", text, flags=re.S)


def sections(text):
    """Each heading's level, its text and what its section holds that has no
    language: its code blocks and its tables, up to the next heading."""
    found = [[0, "(before the first heading)", []]]
    fenced = False
    for line in uncommented(text).splitlines(keepends=True):
        if line.startswith("```"):
            fenced = not fenced
        heading = not fenced and re.match(r"(#+) (.*)", line)
        if heading:
            found.append([len(heading[1]), heading[2], []])
        found[-1][2].append(line)
    return [(level, title, code_blocks("".join(body)), tables("".join(body)))
            for level, title, body in found]


def prose_facts(text):
    """Each section's facts that have no language, in its prose (outside code
    blocks and tables): the texts in code (commands, names, values) and the
    numbers, whitespace in code taken as one space."""
    found = [[]]
    fenced = False
    for line in uncommented(text).splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#+ ", line):
            found.append([])
        elif not fenced and not line.startswith("|"):
            found[-1].append(line)
    facts = []
    for lines in found:
        prose = "\n".join(lines)
        code = sorted(" ".join(span.split()) for span in re.findall(r"`([^`]+)`", prose))
        numbers = sorted(re.findall(r"(?<![\w.-])\d+(?:\.\d+)*(?!\w)",
                                    re.sub(r"`[^`]+`", "", prose)))
        facts.append((code, numbers))
    return facts


def check_prose_agrees(first, second, texts):
    """The first section whose prose gives other texts in code or numbers."""
    failures = []
    for number, (mine, theirs) in enumerate(zip(prose_facts(texts[0]), prose_facts(texts[1]))):
        for what, a, b in [("texts in code", mine[0], theirs[0]), ("numbers", mine[1], theirs[1])]:
            if a != b:
                extra = lambda x, y: sorted((collections.Counter(x) - collections.Counter(y)).elements())
                failures.append(f"{first} and {second} give other {what} under heading {number}: "
                                f"{extra(a, b)} against {extra(b, a)}")
    return failures


def section_name(section):
    level, title, blocks, its_tables = section
    count = lambda n, what: f"{n} {what}" + ("" if n == 1 else "s")
    return (f"{'#' * level} {title!r} ({count(len(blocks), 'code block')}, "
            f"{count(len(its_tables), 'table')})")


def check_layouts_agree(first, second, texts):
    """The first heading where the two differ in level or in what they hold,
    or where one has a heading more."""
    mine, theirs = sections(texts[0]), sections(texts[1])
    for number, (a, b) in enumerate(zip(mine, theirs)):
        if a[0] != b[0] or a[2:] != b[2:]:
            return [f"{first} and {second} are laid out differently from heading {number} on: "
                    f"{section_name(a)} against {section_name(b)}"]
    if len(mine) != len(theirs):
        longer, extra = (first, mine) if len(mine) > len(theirs) else (second, theirs)
        return [f"{longer} has a heading more than the other: "
                f"{section_name(extra[min(len(mine), len(theirs))])}"]
    return []


def check_readmes_agree(first, second):
    """A document and its translation say the same in their own languages: the same code blocks,
    but for comments and the text that echo and Write-Error show, the same
    tables, as the names in code they hold, row by row (but for the table
    that translates the usage screen, which only the English one needs),
    the same layout, heading by heading, and under each heading the same
    texts in code and numbers in its prose."""
    texts = []
    for readme in (first, second):
        with open(readme, encoding="utf-8") as f:
            texts.append(f.read())
    failures = []
    for what, parts in [("code block", code_blocks), ("table", tables)]:
        mine, theirs = parts(texts[0]), parts(texts[1])
        for part in mine:
            if part not in theirs:
                failures.append(f"{second} lacks the {what} of {first}: {part!r}")
        for part in theirs:
            if part not in mine:
                failures.append(f"{first} lacks the {what} of {second}: {part!r}")
    layout = check_layouts_agree(first, second, texts)
    return failures + (layout or check_prose_agrees(first, second, texts))


def slug(heading):
    """The anchor of a heading, as GitHub and most Markdown readers make it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def link_failures(document):
    """Links of a Markdown document, outside code, to a file that is not
    there or a heading that its file does not have."""
    with open(document, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```$|`[^`\n]*`", "", f.read(), flags=re.M | re.S)
    failures = []
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path \
            else document
        if not os.path.isfile(linked):
            failures.append(f"{document}: a link to {target}, which is not there")
        elif anchor:
            with open(linked, encoding="utf-8") as f:
                headings = {slug(h) for h in re.findall(r"^#+ (.*)$", re.sub(
                    r"^```.*?^```$", "", uncommented(f.read()), flags=re.M | re.S), re.M)}
            if anchor not in headings:
                failures.append(f"{document}: a link to {target}, whose heading is not there")
    return failures


def main(wol, *documents):
    screen = usage_screen(wol)
    failures = []
    for document in documents:
        if os.path.basename(document).startswith("README"):
            failures += check_readme(document, screen)
        if document.endswith(".md"):
            failures += link_failures(document)
        else:
            failures += check_page(document, usage_options(screen), placeholders(screen, document))
    # Each Markdown document beside its translation, X.zh-CN.md.
    for document in documents:
        translation = document.removesuffix(".md") + ".zh-CN.md"
        if document.endswith(".md") and translation in documents:
            failures += check_readmes_agree(document, translation)
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"{len(documents)} documents, options {usage_options(screen)}")


if __name__ == "__main__":
    main(*sys.argv[1:])
