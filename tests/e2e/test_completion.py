"""Shell completion of wol in bash, zsh and fish (3 and 4), each driven as
the shell drives it (bash through COMP_WORDS and COMPREPLY, fish through
complete -C, zsh at a pseudo-terminal), in a namespace whose interfaces and
neighbours the suite sets up, with an /etc/ethers of its own laid over the
real one in a mount namespace. Completing sends nothing: the namespace's IP
counters do not move. It shows nothing but candidates, also where there is
no ip command, and runs and expands nothing it reads: an interface and a
host whose names would run a command and match files are offered as they
are, and the command never runs."""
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
02:00:5e:00:53:0b evil$(id>q)*
"""
# Names that would write the output of id into a file q, and match every
# file, if a shell took them for its own text.
HOSTILE = "x$(id>q)"
HOSTILE_PEER = "y*"

# The options and their help texts, as the usage screen shows them.
USAGE = subprocess.run([WOL, "-b", "127.0.0.1", "-h"], capture_output=True, text=True).stderr
HELP = dict(re.findall(r"^  (-\S+) \S+\n    \t(.*?)(?: \(default .*\))?$", USAGE, re.M))
OPTIONS = {"-b", "-iface", "-n", "-p", "-h"}  # each also with two dashes
ETHERS_MACS = {"02:00:5e:00:53:01": "printer", "02:00:5e:00:53:07": "nas",
               "02:00:5e:00:53:0b": "evil$(id>q)*"}
MACS = dict(ETHERS_MACS, **{"02:00:5e:00:53:09": "2001:db8::9"})
INTERFACES = {"lo", "lan0", "以太网", HOSTILE, HOSTILE_PEER}
FISH = int(re.search(r"version (\d+)", subprocess.run(["fish", "--version"], capture_output=True,
                                                      text=True).stdout)[1])

ns = None
etc = None


def setUpModule():
    global ns, etc
    ns = Netns("completion", wine=False)
    try:
        ns.ip("link", "add", "lan0", "type", "veth", "peer", "name", "以太网")
        ns.ip("link", "add", HOSTILE, "type", "veth", "peer", "name", HOSTILE_PEER)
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
    for folder in ["upper", "work", "home", "cwd", "no-ip"]:
        os.mkdir(os.path.join(etc.name, folder))
    with open(os.path.join(etc.name, "upper", "ethers"), "w") as f:
        f.write(ETHERS)
    # Every command of the system but ip, as on a system without iproute2.
    for folder in ["/usr/sbin", "/usr/bin"]:
        for name in os.listdir(folder):
            link = os.path.join(etc.name, "no-ip", name)
            if name != "ip" and not os.path.lexists(link):
                os.symlink(os.path.join(folder, name), link)


def tearDownModule():
    ns.delete()
    etc.cleanup()


def in_namespace(*command, ip=True):
    """The command in the suite's namespace, with its own /etc/ethers; without
    ip, with a PATH that has no ip command."""
    mount = (f"mount -t overlay overlay -o lowerdir=/etc,upperdir={etc.name}/upper,"
             f"workdir={etc.name}/work /etc && "
             + ("" if ip else f"PATH={etc.name}/no-ip ") + 'exec "$@"')
    return ["ip", "netns", "exec", ns.name, "unshare", "--mount", "--propagation", "private",
            "sh", "-c", mount, "sh", *command]


def shell_env():
    return dict(os.environ, HOME=os.path.join(etc.name, "home"), LC_ALL="C.UTF-8")


def cwd():
    """The folder the shells run in, where a command run by mistake would
    leave its file."""
    return os.path.join(etc.name, "cwd")


def bash(line, words_only=False, ip=True):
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
    run = subprocess.run(in_namespace("bash", "--norc", "--noprofile", "-c", script, ip=ip),
                         capture_output=True, text=True, env=shell_env(), cwd=cwd(), timeout=30,
                         check=True)
    assert run.stderr == "", run.stderr
    # bash puts a reply in place of what follows the word's last ":" or "=".
    kept = "" if line[-1:].isspace() else re.sub(r"[^:=]*$", "", line.split()[-1])
    return {kept + reply: "" for reply in run.stdout.splitlines()}


def bash_words_only(line, ip=True):
    return bash(line, words_only=True, ip=ip)


def fish(line, ip=True):
    """{word: description} as fish completes the line."""
    source = shlex.quote(os.path.join(COMPLETIONS, "wol.fish"))
    script = f"source {source}; complete -C {shlex.quote(line)}"
    run = subprocess.run(in_namespace("fish", "--no-config", "-c", script, ip=ip),
                         capture_output=True, text=True, env=shell_env(), cwd=cwd(), timeout=30,
                         check=True)
    assert run.stderr == "", run.stderr
    return dict((entry.split("\t") + [""])[:2] for entry in run.stdout.splitlines())


def zsh(line, ip=True):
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
        shown = type_at_prompt(in_namespace("zsh", "-i", ip=ip),
                               f"{line}\t\x15print -r -- done >> {found}\rexit\r".encode(),
                               rb"\r> $", dict(shell_env(), ZDOTDIR=home, TERM="dumb"), cwd=cwd())
        with open(found) as f:
            entries = f.read().splitlines()
    assert entries[-1:] == ["done"], entries
    # What the terminal shows holds no complaint.
    assert not re.search(r"not found|no such|error", shown, re.I), shown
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


# What bash puts on the line for a name that holds characters the shell
# would read: the name quoted (zsh and fish quote it themselves on inserting).
BASH_QUOTED = {HOSTILE: r"x\$\(id\>q\)", HOSTILE_PEER: r"y\*"}


def as_offered(shell, offered):
    if shell in (bash, bash_words_only):
        return {BASH_QUOTED.get(word, word): description for word, description in offered.items()}
    return offered


class Completion(unittest.TestCase):
    def tearDown(self):
        left = os.listdir(cwd())
        for name in left:
            os.remove(os.path.join(cwd(), name))
        self.assertEqual(left, [], "completing ran a command")

    def test_each_shell_completes_options_values_and_known_addresses(self):
        described_options = {dashes + name: HELP.get(name, "显示用法") for name in OPTIONS
                             for dashes in ["", "-"]}
        two_dashes = {name: help for name, help in described_options.items()
                      if name.startswith("--")}
        interfaces = {name: None for name in INTERFACES}
        # (line, what is offered: {word: description}, and where a shell
        # offers otherwise, what it does: fish 4 offers the two-dash form of
        # an option whose name follows one dash too, zsh no option already
        # given)
        cases = [
            ("wol -", described_options),
            ("wol -i", {"-iface": HELP["-iface"]},
             {"fish4": {"-iface": HELP["-iface"], "--iface": HELP["-iface"]}}),
            ("wol --", two_dashes),
            ("wol --i", {"--iface": HELP["-iface"]}),
            ("wol --p ", {"9": "discard", "7": "echo"}),
            ("wol -b 192.0.2.255 --iface ", interfaces),
            ("wol -p ", {"9": "discard", "7": "echo"}),
            ("wol -n 3 -iface ", interfaces),
            ("wol -iface l", {"lo": None, "lan0": None}),
            ("wol -iface x", {HOSTILE: None}),
            ("wol -iface y", {HOSTILE_PEER: None}),
            ("wol -p=7 -", described_options),
            ("wol -p 7 -", described_options,
             {"zsh": {k: v for k, v in described_options.items() if k not in ("-p", "--p")}}),
            ("wol --iface=lo -", described_options),
            ("wol ", MACS),
            ("wol -b 192.0.2.255 -n 2 02:00:5e:00:53:0", MACS),
            ("wol 02:00:5e:00:53:01 02:00:5e:00:53:0", MACS),
            ("wol 02:00:5e:00:53:01 -", {}),
            ("wol -- -", {}),
            ("wol -b ", {}),
        ]
        before = ip_counters()
        for shell in [bash, bash_words_only, fish, zsh]:
            for line, offered, *otherwise in cases:
                name = "fish4" if shell is fish and FISH >= 4 else shell.__name__
                offered = as_offered(shell, (otherwise or [{}])[0].get(name, offered))
                with self.subTest(shell=shell.__name__, line=line):
                    got = shell(line)
                    self.assertEqual(set(got), set(offered))
                    if shell in (bash, bash_words_only):
                        continue
                    for word, description in offered.items():
                        if description is not None:
                            self.assertEqual(got[word], description, word)
        self.assertEqual(ip_counters(), before, "completion sent something")

    def test_without_ip_each_shell_offers_what_it_has_and_shows_nothing_else(self):
        """No iproute2 (a container, a minimal system): no neighbours, and
        no complaint on the terminal (each shell's helper checks that)."""
        for shell in [bash, bash_words_only, fish, zsh]:
            for line, offered in [("wol ", ETHERS_MACS), ("wol -iface l", {"lo": None, "lan0": None})]:
                with self.subTest(shell=shell.__name__, line=line):
                    got = shell(line, ip=False)
                    self.assertEqual(set(got), set(offered))
                    if shell not in (bash, bash_words_only):
                        for word, description in offered.items():
                            if description is not None:
                                self.assertEqual(got[word], description, word)

    def test_bash_completes_a_value_after_an_equals_sign(self):
        for shell in [bash, bash_words_only]:
            with self.subTest(shell=shell.__name__):
                self.assertEqual(set(shell("wol -p=")), {"-p=9", "-p=7"})
                self.assertEqual(set(shell("wol --iface=l")), {"--iface=lo", "--iface=lan0"})
                self.assertEqual(set(shell("wol --iface=x")), {r"--iface=x\$\(id\>q\)"})


if __name__ == "__main__":
    unittest.main()
