"""check_docs.py fails on documents that break its rules: a README that
quotes the usage screen of another program, a manual page whose synopsis
shows an option too many, or no address, and a Chinese README that lacks
what the English one has or lays it out differently."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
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

    def test_the_readmes_hold_the_same_blocks_and_tables_under_the_same_headings(self):
        english = os.path.join(HERE, "..", "README.md")
        with open(os.path.join(HERE, "..", "README.zh-CN.md"), encoding="utf-8") as f:
            text = f.read()

        def swapped(t, first, second):
            """The section of heading `first` moved after the next one, `second`."""
            a, b = t.index(f"\n{first}\n"), t.index(f"\n{second}\n")
            c = t.index("\n### ", b + 1)
            return t[:a] + t[b:c] + t[a:b] + t[c:]

        for change, message in [
            (lambda t: re.sub(r"^man wol +#.*\n", "", t, count=1, flags=re.M),
             f"lacks the code block of {english}: '```sh\\nsudo dpkg -i"),
            (lambda t: re.sub(r"^\| `wol-[^`]*-linux-riscv64\.tar\.gz` .*\n", "", t, count=1,
                              flags=re.M),
             f"lacks the table of {english}: '`SHA256SUMS`"),
            # A heading that became a bold lead: its table joins the section before.
            (lambda t: t.replace("### 树莓派\n\n", "**树莓派。**", 1),
             "are laid out differently from heading 4 on: ### 'Debian, Ubuntu, Raspberry Pi OS' "
             "(1 code block, 0 tables) against ### 'Debian、Ubuntu、Raspberry Pi OS' "
             "(1 code block, 1 table)"),
            (lambda t: swapped(t, "### NAS：群晖、威联通等", "### OpenWrt 路由器"),
             "are laid out differently from heading 7 on: ### 'NAS boxes: Synology, QNAP and "
             "others' (0 code blocks, 0 tables) against ### 'OpenWrt 路由器' "
             "(3 code blocks, 1 table)"),
            (lambda t: t.replace("\n## 性能\n", "\n### 性能\n", 1),
             "are laid out differently from heading 17 on: ## 'Performance' (0 code blocks, "
             "3 tables) against ### '性能' (0 code blocks, 3 tables)"),
            (lambda t: t + "\n## 许可\n\nMIT\n",
             "has a heading more than the other: ## '许可' (0 code blocks, 0 tables)"),
        ]:
            broken = change(text)
            self.assertNotEqual(broken, text)
            with tempfile.NamedTemporaryFile("w", suffix=".md", encoding="utf-8") as readme:
                readme.write(broken)
                readme.flush()
                status, out = check(english, readme.name)
            with self.subTest(message=message):
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)
                self.assertIn(readme.name, out)


if __name__ == "__main__":
    unittest.main()
