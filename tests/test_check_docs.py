"""check_docs.py fails on documents that break its rules: a README that
quotes the usage screen of another program, a manual page whose synopsis
shows an option too many, or no address, a Chinese document that lacks
what the English one has or lays it out differently, and a link to a file
or a heading that is not there."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WOL = os.environ["WOL"]
PAGE = os.environ["WOL_MAN_PAGE"]  # the built English manual page


def check(*documents):
    run = subprocess.run([sys.executable, os.path.join(HERE, "check_docs.py"), WOL, *documents],
                         capture_output=True, text=True)
    return run.returncode, run.stdout


def broken_page(change):
    with open(PAGE) as f:
        text = f.read()
    broken = change(text)
    assert broken != text
    page = tempfile.NamedTemporaryFile("w", suffix=".1", delete=False)
    with page:
        page.write(broken)
    return page.name


def broken_tree(tree, name, change):
    """The READMEs and docs/ copied into `tree`, with `name` changed; the
    paths of the English document of `name` and its translation there."""
    for document in ["README.md", "README.zh-CN.md", "CONTRIBUTING.md", "LICENSE"]:
        shutil.copy(os.path.join(ROOT, document), tree)
    shutil.copytree(os.path.join(ROOT, "docs"), os.path.join(tree, "docs"))
    path = os.path.join(tree, name)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    broken = change(text)
    assert broken != text
    with open(path, "w", encoding="utf-8") as f:
        f.write(broken)
    english = os.path.join(tree, name.replace(".zh-CN", ""))
    return english, english.removesuffix(".md") + ".zh-CN.md"


class CheckDocs(unittest.TestCase):
    def test_the_program_of_a_usage_quote_is_wol(self):
        readme = os.path.join(HERE, "fixtures", "README.wrong-name.md")
        self.assertEqual(check(readme), (1, f"{readme}: the usage screen names the program wake, "
                                            "not wol or wol.exe\n"))

    def test_the_synopsis_shows_the_options_and_the_addresses_and_nothing_else(self):
        for change, message in [
            (lambda t: t.replace(".I MAC\n", ".RB [ \\-x\n.IR int ]\n.I MAC\n", 1),
             "the synopsis shows the options [('b', 'string'), ('p', 'int'), ('n', 'int'), "
             "('iface', 'string'), ('x', 'int')], the usage screen has"),
            (lambda t: t.replace(".I MAC\n.RI [ MAC ...]\n", "", 1),
             "the synopsis is not the program, its options and MAC MAC"),
            (lambda t: t.replace(".RB [ \\-n\n.IR int ]\n", ".RB [ \\-n\n.IR int ]\n.B now\n", 1),
             "the synopsis is not the program, its options and MAC MAC"),
        ]:
            page = broken_page(change)
            try:
                status, out = check(page)
            finally:
                os.unlink(page)
            with self.subTest(message=message):
                self.assertEqual(status, 1, out)
                self.assertIn(f"{page}: {message}", out)

    def test_a_translation_holds_the_same_blocks_and_tables_under_the_same_headings(self):
        def swapped(t, first, second):
            """The section of heading `first` moved after the next one, `second`."""
            a, b = t.index(f"\n{first}\n"), t.index(f"\n{second}\n")
            c = t.index("\n## ", b + 1)
            return t[:a] + t[b:c] + t[a:b] + t[c:]

        for pair, change, message in [
            ("README", lambda t: re.sub(r"^\| `wol-[^`]*-linux-riscv64\.tar\.gz` .*\n", "", t,
                                        count=1, flags=re.M),
             "lacks the table of {english}: '`SHA256SUMS` `BUILDINFO` / `wol-1.0.0-linux-aarch64"),
            ("README", lambda t: t.replace("\n## 性能\n", "\n### 性能\n", 1),
             "are laid out differently from heading 8 on: ## 'Performance' (0 code blocks, "
             "3 tables) against ### '性能' (0 code blocks, 3 tables)"),
            ("README", lambda t: t + "\n## 许可\n\nMIT\n",
             "has a heading more than the other: ## '许可' (0 code blocks, 0 tables)"),
            ("docs/install", lambda t: re.sub(r"^man wol +#.*\n", "", t, count=1, flags=re.M),
             "lacks the code block of {english}: \"```sh\\ndpkg -i"),
            # The same layout, but another fact in the prose.
            ("docs/install", lambda t: t.replace("`/usr/share/doc/wol`", "`/usr/share/doc`", 1),
             "give other texts in code under heading 3: ['/usr/share/doc/wol'] against "
             "['/usr/share/doc']"),
            ("README", lambda t: t.replace("1 到 65535", "1 到 65536", 1),
             "give other numbers under heading 2: ['65535'] against ['65536']"),
            # A heading that became a bold lead: its table joins the section before.
            ("docs/install", lambda t: t.replace("## 树莓派\n\n", "**树莓派。**", 1),
             "are laid out differently from heading 3 on: ## 'Debian, Ubuntu, Raspberry Pi OS' "
             "(3 code blocks, 0 tables) against ## 'Debian、Ubuntu、Raspberry Pi OS' "
             "(3 code blocks, 1 table)"),
            ("docs/install", lambda t: swapped(t, "## 树莓派", "## 其他 Linux 发行版：Fedora、Arch、Alpine 等"),
             "are laid out differently from heading 4 on: ## 'Raspberry Pi' (0 code blocks, "
             "1 table) against ## '其他 Linux 发行版：Fedora、Arch、Alpine 等' (6 code blocks, 0 tables)"),
        ]:
            with self.subTest(pair=pair, message=message), tempfile.TemporaryDirectory() as tree:
                english, chinese = broken_tree(tree, pair + ".zh-CN.md", change)
                status, out = check(english, chinese)
                self.assertEqual(status, 1, out)
                self.assertIn(f"{chinese}", out)
                self.assertIn(message.format(english=english), out)

    def test_a_link_leads_to_a_file_that_is_there_and_a_heading_it_has(self):
        for change, message in [
            (lambda t: t.replace("(docs/verify.md)", "(docs/verified.md)", 1),
             "a link to docs/verified.md, which is not there"),
            (lambda t: t.replace("(docs/install.md#windows)", "(docs/install.md#window)", 1),
             "a link to docs/install.md#window, whose heading is not there"),
            (lambda t: t.replace("(#install)", "(#installing)", 1),
             "a link to #installing, whose heading is not there"),
        ]:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as tree:
                english, _ = broken_tree(tree, "README.md", change)
                self.assertEqual(check(english), (1, f"{english}: {message}\n"))
        # A link in code is an example, not a link.
        with tempfile.TemporaryDirectory() as tree:
            english, _ = broken_tree(tree, "README.md", lambda t: t + (
                "\n```sh\necho '[x](missing.md)'\n```\n\nSee `[x](#missing)`.\n"))
            self.assertEqual(check(english)[0], 0)

if __name__ == "__main__":
    unittest.main()
