"""Shell completion of wol in bash, zsh and fish, each driven as the shell
drives it (bash through COMP_WORDS and COMPREPLY, fish through complete -C,
zsh at a pseudo-terminal), in a namespace whose interfaces and neighbours
the suite sets up, with an /etc/ethers of its own laid over the real one in
a mount namespace. Completing sends nothing: the namespace's IP counters do
not move."""
import os
import re
import shlex
import subprocess
import tempfile
import unittest

from harness import WOL, Netns, require_wol, type_at_prompt

require_wol()

COMPLETIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "completions")
ETHERS = """# hosts of the test
2:0:5e:0:53:1\tprinter
02:00:5E:00:53:07 nas
zz:00:5e:00:53:02 not-an-address
02:00:5e:00:53:03
"""
# The options and their help texts, as the usage screen shows them.
USAGE = subprocess.run([WOL, "-b", "127.0.0.1", "-h"], capture_output=True, text=True).stderr
HELP = dict(re.findall(r"^  (-\S+) \S+\n    \t(.*?)(?: \(default .*\))?$", USAGE, re.M))
OPTIONS = {"-b", "-iface", "-n", "-p", "-h"}  # each also with two dashes
MACS = {"02:00:5e:00:53:01": "printer", "02:00:5e:00:53:07": "nas",
        "02:00:5e:00:53:09": "2001:db8::9"}

ns = None
etc = None


def setUpModule():
    global ns, etc
    ns = Netns("completion", wine=False)
    try:
        ns.ip("link", "add", "lan0", "type", "veth", "peer", "name", "以太网")
        for name in ["lan0", "以太网"]:
            ns.ip("link", "set", name, "up")
        ns.ip("addr", "add", "192.0.2.1/24", "dev", "lan0")
        ns.ip("neigh", "add", "192.0.2.7", "lladdr", "02:00:5e:00:53:07", "dev", "lan0",
              "nud", "permanent")
        ns.ip("-6", "neigh", "add", "2001:db8::9", "lladdr", "02:00:5e:00:53:09", "dev",
              "lan0", "nud", "permanent")
    except BaseException:
        ns.delete()
        raise
    etc = tempfile.TemporaryDirectory()
    for folder in ["upper", "work", "home"]:
        os.mkdir(os.path.join(etc.name, folder))
    with open(os.path.join(etc.name, "upper", "ethers"), "w") as f:
        f.write(ETHERS)


def tearDownModule():
    ns.delete()
    etc.cleanup()


def in_namespace(*command):
    """The command in the suite's namespace, with its own /etc/ethers."""
    mount = (f"mount -t overlay overlay -o lowerdir=/etc,upperdir={etc.name}/upper,"
             f"workdir={etc.name}/work /etc && exec \"$@\"")
    return ["ip", "netns", "exec", ns.name, "unshare", "--mount", "--propagation", "private",
            "sh", "-c", mount, "sh", *command]


def shell_env():
    return dict(os.environ, HOME=os.path.join(etc.name, "home"), LC_ALL="C.UTF-8")


def bash(line, words_only=False):
    """{word: ""} as bash would complete the last word of the line; with
    words_only, _wol gets COMP_WORDS and COMP_CWORD but no COMP_LINE, as some
    frameworks call it."""
    # bash's words: split at white space, and at ":" and "=", which stand alone.
    words = re.findall(r"[:=]|[^\s:=]+", line) + ([""] if line[-1:].isspace() else [])
    if line[-1:] in ":=":
        words.append("")
    script = (f"source {shlex.quote(os.path.join(COMPLETIONS, 'wol.bash'))}\n"
              + ("" if words_only else
                 f"COMP_LINE={shlex.quote(line)} COMP_POINT={len(line.encode())}\n")
              + f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)})\n"
              f"COMP_CWORD={len(words) - 1}\n"
              '_wol wol "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"\n'
              'printf "%s\\n" "${COMPREPLY[@]}" | grep .\ntrue\n')
    run = subprocess.run(in_namespace("bash", "--norc", "--noprofile", "-c", script),
                         capture_output=True, text=True, env=shell_env(), timeout=30, check=True)
    assert run.stderr == "", run.stderr
    # bash puts a reply in place of what follows the word's last ":" or "=".
    kept = "" if line[-1:].isspace() else re.sub(r"[^:=]*$", "", line.split()[-1])
    return {kept + reply: "" for reply in run.stdout.splitlines()}


def bash_words_only(line):
    return bash(line, words_only=True)


def fish(line):
    """{word: description} as fish completes the line."""
    source = shlex.quote(os.path.join(COMPLETIONS, "wol.fish"))
    script = f"source {source}; complete -C {shlex.quote(line)}"
    run = subprocess.run(in_namespace("fish", "--no-config", "-c", script), capture_output=True,
                         text=True, env=shell_env(), timeout=30, check=True)
    return dict((entry.split("\t") + [""])[:2] for entry in run.stdout.splitlines())


def zsh(line):
    """{word: description} as zsh's completion system offers them: an
    interactive zsh at a pseudo-terminal gets the line and a tab, with
    compadd wrapped to write down what it would add."""
    with tempfile.TemporaryDirectory() as home:
        found = os.path.join(home, "found")
        with open(os.path.join(home, ".zshrc"), "w") as f:
            f.write(f"""fpath=({shlex.quote(COMPLETIONS)} $fpath)
autoload -U compinit && compinit -u -D
# One line for each word, so that each shows its own description.
zstyle ':completion:*' list-grouped false
compadd() {{
  local -a hits shown
  local i
  builtin compadd -O hits "$@"
  for ((i = 1; i < $#; i++)); do
    [[ ${{@[i]}} == -d ]] && shown=(${{(P)@[i+1]}})
  done
  # The descriptions of the words that match, in the order of the hits.
  (( $#shown )) && builtin compadd -D shown "$@"
  for ((i = 1; i <= $#hits; i++)); do
    print -r -- "${{hits[i]}}	${{shown[i]}}" >> {found}
  done
}}
PROMPT='> '
unset zle_bracketed_paste
""")
        # At the prompt, the line and a tab, then a mark once completion is over.
        type_at_prompt(in_namespace("zsh", "-i"),
                       f"{line}\t\x15print -r -- done >> {found}\rexit\r".encode(), rb"\r> $",
                       dict(shell_env(), ZDOTDIR=home, TERM="dumb"))
        with open(found) as f:
            entries = f.read().splitlines()
    assert entries[-1:] == ["done"], entries
    # What zsh shows: "word  -- description", or the word alone.
    offered = {}
    for entry in entries[:-1]:
        word, shown = entry.split("\t", 1)
        description = shown.split(" -- ", 1)[1] if " -- " in shown else ""
        offered[word] = offered.get(word) or description
    return offered


def ip_counters():
    run = ns.run_command("cat", "/proc/net/snmp")
    header, values = [line.split() for line in run.out.splitlines() if line.startswith("Ip:")]
    return dict(zip(header, values))


class Completion(unittest.TestCase):
    def test_each_shell_completes_options_values_and_known_addresses(self):
        described_options = {dashes + name: HELP.get(name, "显示用法") for name in OPTIONS
                             for dashes in ["", "-"]}
        two_dashes = {name: help for name, help in described_options.items()
                      if name.startswith("--")}
        # (line, what is offered: {word: description}, shells that give descriptions)
        cases = [
            ("wol -", described_options),
            ("wol -i", {"-iface": HELP["-iface"]}),
            ("wol --", two_dashes),
            ("wol --i", {"--iface": HELP["-iface"]}),
            ("wol --p ", {"9": "discard", "7": "echo"}),
            ("wol -b 192.0.2.255 --iface ", {"lo": None, "lan0": None, "以太网": None}),
            ("wol -p ", {"9": "discard", "7": "echo"}),
            ("wol -n 3 -iface ", {"lo": None, "lan0": None, "以太网": None}),
            ("wol -iface l", {"lo": None, "lan0": None}),
            ("wol ", MACS),
            ("wol -b 192.0.2.255 -n 2 02:00:5e:00:53:0", MACS),
            ("wol 02:00:5e:00:53:01 02:00:5e:00:53:0", MACS),
            ("wol 02:00:5e:00:53:01 -", {}),
            ("wol -- -", {}),
            ("wol -b ", {}),
        ]
        before = ip_counters()
        for shell in [bash, bash_words_only, fish, zsh]:
            for line, offered in cases:
                with self.subTest(shell=shell.__name__, line=line):
                    got = shell(line)
                    self.assertEqual(set(got), set(offered))
                    if shell in (bash, bash_words_only):
                        continue
                    for word, description in offered.items():
                        if description is not None:
                            self.assertEqual(got[word], description, word)
        self.assertEqual(ip_counters(), before, "completion sent something")

    def test_bash_completes_a_value_after_an_equals_sign(self):
        for shell in [bash, bash_words_only]:
            with self.subTest(shell=shell.__name__):
                self.assertEqual(set(shell("wol -p=")), {"-p=9", "-p=7"})
                self.assertEqual(set(shell("wol --iface=l")), {"--iface=lo", "--iface=lan0"})


if __name__ == "__main__":
    unittest.main()
