#!/usr/bin/env python3
"""Re-indents the XML files this machine has, as a user would, and checks two promises:

1. Output is a fixed point: re-indenting it again gives the same bytes (default and --keep-text).
2. With --keep-text no text changes: a conforming parser (the standard library's expat) sees the
   same text in every element, once text that is white space alone between two tags, outside
   xml:space="preserve", is left out on both sides.

Nothing on the machine is touched: every file is read and the tool writes to standard output.
What a machine has installed varies, so this is a tool for developers, not part of `make test`.

    scripts/check-machine-files.py [--cli build/bin/nivlo-cli] [--max-mib 8] [ROOT...]
"""
import argparse
import os
import subprocess
import sys
import xml.parsers.expat

SUFFIXES = (".xml", ".svg", ".ui", ".xsd", ".xsl", ".pom", ".policy")


def files_under(roots, max_bytes):
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in names:
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                try:
                    if os.path.isfile(path) and not os.path.islink(path) and os.path.getsize(path) <= max_bytes:
                        yield path
                except OSError:
                    pass


REFUSALS = {}


def reindent(cli, data, options, path=None):
    """The tool's output for data, or None when it refuses it (the message kept under path)."""
    run = subprocess.run([cli, "--stdout", "-s", "2", *options, "-"], input=data, capture_output=True)
    if run.returncode != 0 and path:
        REFUSALS[path] = run.stderr.decode("utf-8", "replace").strip()
    return run.stdout if run.returncode == 0 else None


def texts(data):
    """Each element's text runs, in document order, as a parser reports them."""
    out = []
    stack = []  # [path, preserve, pieces]
    pending = []

    def flush():
        if not stack:
            pending.clear()
            return
        text = "".join(pending)
        pending.clear()
        if text == "":
            return
        if text.strip(" \t\r\n") == "" and not stack[-1][1]:
            return
        out.append((stack[-1][0], text))

    def start(name, attrs):
        flush()
        space = attrs.get("xml:space")
        preserve = stack[-1][1] if stack else False
        if space == "preserve":
            preserve = True
        elif space == "default":
            preserve = False
        stack.append(((stack[-1][0] + "/" if stack else "") + name, preserve))

    def end(name):
        flush()
        stack.pop()

    def separator(*_):
        flush()

    p = xml.parsers.expat.ParserCreate()
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = pending.append
    p.CommentHandler = separator
    p.ProcessingInstructionHandler = separator
    p.Parse(data, True)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "nivlo-cli"))
    ap.add_argument("--max-mib", type=float, default=8)
    ap.add_argument("--refused", action="store_true", help="also list each refused file with its message")
    ap.add_argument("roots", nargs="*", default=["/usr", "/etc"])
    args = ap.parse_args()

    seen = accepted = 0
    not_fixed = []
    text_changed = []
    for path in files_under(args.roots, int(args.max_mib * 1024 * 1024)):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        seen += 1
        once = reindent(args.cli, data, [], path)
        if once is None:
            continue
        accepted += 1
        if reindent(args.cli, once, []) != once:
            not_fixed.append(path)
        kept = reindent(args.cli, data, ["--keep-text"])
        if kept is None or reindent(args.cli, kept, ["--keep-text"]) != kept:
            not_fixed.append(path + " (--keep-text)")
            continue
        try:
            before = texts(data)
        except (xml.parsers.expat.ExpatError, ValueError):
            continue  # not for this parser to compare (not well-formed, or an encoding it lacks)
        try:
            after = texts(kept)
        except (xml.parsers.expat.ExpatError, ValueError) as e:
            text_changed.append("%s: the output does not parse: %s" % (path, e))
            continue
        if before != after:
            diff = next(((a, b) for a, b in zip(before, after) if a != b), None)
            text_changed.append("%s: %r" % (path, diff if diff else (len(before), len(after))))

    print("files: %d, accepted: %d" % (seen, accepted))
    if args.refused:
        for path, why in sorted(REFUSALS.items()):
            print("refused: %s: %s" % (path, why))
    print("not a fixed point: %d" % len(not_fixed))
    for line in not_fixed:
        print("  " + line)
    print("text changed with --keep-text: %d" % len(text_changed))
    for line in text_changed:
        print("  " + line)
    return 1 if not_fixed or text_changed else 0


if __name__ == "__main__":
    sys.exit(main())
