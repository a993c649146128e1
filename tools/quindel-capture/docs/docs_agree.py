#!/usr/bin/env python3
"""--help, the manual page and the bash completion of quindel-capture agree.

  docs_agree.py QUINDEL_CAPTURE MAN_PAGE.1.gz COMPLETION

Each is read as a user's tool reads it: the options --help lists (short
name, long name, value), those the page describes, the words the completion
offers after "-" and the options whose value it completes. Then the
completion is run in bash for a few words. Last, the same comparison must
fail for a page without one option and for a completion with one more word,
so that a check which sees nothing cannot pass."""
import gzip
import re
import subprocess
import sys

OPTION = re.compile(r"^(?:-(\w), )?--([a-z0-9-]+)(?:\[=(\S+)\]| (\S+))?")


def help_options(text):
    options = set()
    for line in text.splitlines():
        m = OPTION.match(line[2:]) if line.startswith("  -") else None
        if m:
            options.add((m.group(1), m.group(2), m.group(3) or m.group(4) or ""))
    return options


def man_options(page):
    options = set()
    lines = page.splitlines()
    for i, line in enumerate(lines[:-1]):
        if line == ".TP":
            text = re.sub(r"\\f[BIR]", "", lines[i + 1]).replace("\\-", "-")
            m = OPTION.match(text)
            if m:
                options.add((m.group(1), m.group(2), m.group(3) or m.group(4) or ""))
    return options


def completion_words(script):
    words = re.findall(r'compgen -W "([^"]*)" -- "\$cur"\)\)\n}', script)
    if not words:
        return set(), set()
    offered = {w for w in words[0].split() if not w.endswith("=")}
    completed = set()
    for label in re.findall(r"^    ([-a-z0-9|]+)\)$", script, re.M):
        completed.update(label.split("|"))
    return offered, completed


def disagreements(help_text, page, script):
    problems = []
    shown, described = help_options(help_text), man_options(page)
    if not shown:
        problems.append("--help lists no options")
    for o in sorted(shown - described, key=str):
        problems.append(f"the manual page lacks {o}")
    for o in sorted(described - shown, key=str):
        problems.append(f"the manual page has {o}, --help does not")
    offered, completed = completion_words(script)
    names = {"--" + o[1] for o in shown} | {"-" + o[0] for o in shown if o[0]}
    for n in sorted(names - offered):
        problems.append(f"the completion does not offer {n}")
    for n in sorted(offered - names):
        problems.append(f"the completion offers {n}, --help does not list it")
    for short, long, value in shown:
        takes = value and not help_text.count(f"--{long}[=")
        if takes and "--" + long not in completed:
            problems.append(f"the completion does not know that --{long} takes a value")
    return problems


def complete(script, words):
    """COMPREPLY for the command line `words` (the last one being typed)."""
    line = " ".join(["quindel-capture"] + words)
    program = (script + "\nCOMP_WORDS=(quindel-capture " + " ".join(f"'{w}'" for w in words) +
               ")\nCOMP_CWORD=" + str(len(words)) + "\nCOMP_LINE='" + line +
               "'\n_quindel_capture\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
    run = subprocess.run(["bash", "--norc", "-c", program], capture_output=True, text=True)
    return run.stdout.split()


def main():
    command, man_path, completion_path = sys.argv[1:4]
    help_text = subprocess.run([command, "--help"], capture_output=True, text=True,
                               check=True).stdout
    page = gzip.open(man_path, "rt").read()
    script = open(completion_path).read()
    failures = disagreements(help_text, page, script)

    for words, expected in ((["--sou"], {"--source"}), (["--source", ""], {"soundcard", "card"}),
                            (["--set", "Dump"], {"DumpAudioData="}),
                            (["-q", "--bitrate", "12"], {"128k"})):
        got = set(complete(script, words))
        if not expected <= got:
            failures.append(f"completing {words} offers {sorted(got)}, not {sorted(expected)}")

    # The check itself: one option less on the page, one word more in the
    # completion.
    first = page.index(".TP\n\\fB\\-\\-")
    without = page[:first] + page[page.index(".TP\n", first + 1):]
    if not disagreements(help_text, without, script):
        failures.append("a manual page without its first option passes the check")
    extra = script.replace('compgen -W "--', 'compgen -W "--bogus --', 1)
    if not disagreements(help_text, page, extra):
        failures.append("a completion that offers --bogus passes the check")

    for f in failures:
        print("docs_agree:", f)
    if failures:
        return 1
    print("docs_agree: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
