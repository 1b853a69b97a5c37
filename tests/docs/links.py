#!/usr/bin/env python3
"""Every link of README.md and docs/ resolves.

A relative link names a file or folder of the repository (one git tracks,
when the tree is a git clone); a "#anchor", alone or after a Markdown file,
names a heading of that file as GitHub makes its anchor: lower case, blanks
to '-', punctuation dropped, letters and digits of every script (CJK too)
kept, "-1", "-2" ... after repeated headings. Links inside code are not
links. Web and mail links are not fetched.

    links.py ROOT        prints each broken link, FILE:LINE: TARGET: why,
                         and ends with 1 when there is one
"""

import os
import re
import subprocess
import sys
import unicodedata
import urllib.parse

INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^()\s]*(?:\([^()\s]*\)[^()\s]*)*)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(\S+)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
EXTERNAL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def heading_text(markdown):
    """The text a heading shows: code spans' contents, links' texts, no
    emphasis markers or HTML tags."""
    text = CODE_SPAN.sub(lambda m: m.group(2).strip(), markdown)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    return text.replace("*", "")


def slug(text):
    """GitHub's anchor for a heading's text."""
    kept = []
    for c in heading_text(text).strip().lower():
        if c == " ":
            kept.append("-")
        elif c == "-" or c == "_" or unicodedata.category(c)[0] in "LMN":
            kept.append(c)
    return "".join(kept)


def prose_lines(lines):
    """(number, line) of the lines that are not code: fenced blocks and
    indented blocks (four blanks after a blank line) are left out."""
    fence = None
    in_indented = False
    previous_blank = True
    for number, line in enumerate(lines, 1):
        if fence:
            if re.match(r"^ {0,3}" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}\s*$", line):
                fence = None
            previous_blank = False
            continue
        m = FENCE.match(line)
        if m:
            fence = m.group(1)
            in_indented = False
            continue
        blank = not line.strip()
        indented = line.startswith("    ") or line.startswith("\t")
        if indented and (previous_blank or in_indented):
            in_indented = True
            previous_blank = False
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        yield number, line


def anchors(lines):
    """The anchors of a Markdown file's headings."""
    found = set()
    seen = {}
    previous = None
    for _, line in prose_lines(lines):
        text = None
        m = ATX_HEADING.match(line)
        if m:
            text = m.group(2) or ""
        elif previous is not None and previous.strip() and SETEXT_UNDERLINE.match(line) \
                and not ATX_HEADING.match(previous):
            text = previous.strip()
        previous = line
        if text is None:
            continue
        base = slug(text)
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else "%s-%d" % (base, n))
    return found


def link_targets(lines):
    """(line number, target) of every link and image of a Markdown file."""
    for number, line in prose_lines(lines):
        m = REFERENCE_DEFINITION.match(line)
        if m:
            yield number, m.group(1)
            continue
        for m in INLINE_LINK.finditer(CODE_SPAN.sub(lambda s: " " * len(s.group(0)), line)):
            target = m.group(1)
            if target.startswith("<") and target.endswith(">"):
                target = target[1:-1]
            yield number, target


def tracked_files(root):
    """The files git tracks under root, or None outside a git clone."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"],
                             capture_output=True, check=True, text=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(root):
            return None  # a tree inside another clone is not that clone's
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True,
                             check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    files = set()
    for name in out.decode("utf-8", "surrogateescape").split("\0"):
        if name:
            files.add(os.path.normpath(name))
    return files


def documents(root):
    """README.md and every Markdown file under docs/, relative to root."""
    names = ["README.md"] if os.path.isfile(os.path.join(root, "README.md")) else []
    for folder, _, files in os.walk(os.path.join(root, "docs")):
        for f in sorted(files):
            if f.endswith(".md"):
                names.append(os.path.relpath(os.path.join(folder, f), root))
    return sorted(names)


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def broken_links(root, names=None):
    """(file, line, target, why) of each link that does not resolve."""
    root = os.path.abspath(root)
    tracked = tracked_files(root)
    tracked_folders = None
    if tracked is not None:
        tracked_folders = {os.path.dirname(f) for f in tracked}
        for f in list(tracked_folders):
            while f:
                f = os.path.dirname(f)
                tracked_folders.add(f)
    anchor_cache = {}

    def anchors_of(path):
        if path not in anchor_cache:
            anchor_cache[path] = anchors(read_lines(path))
        return anchor_cache[path]

    problems = []
    for name in documents(root) if names is None else names:
        source = os.path.join(root, name)
        for number, target in link_targets(read_lines(source)):
            if EXTERNAL.match(target) or target.startswith("//"):
                continue
            path_part, _, fragment = target.partition("#")
            path_part = urllib.parse.unquote(path_part)
            fragment = urllib.parse.unquote(fragment)
            if not path_part and not fragment:
                problems.append((name, number, target, "an empty link"))
                continue
            if path_part.startswith("/"):
                problems.append((name, number, target, "an absolute path; links are relative"))
                continue
            resolved = os.path.normpath(os.path.join(os.path.dirname(source), path_part)) \
                if path_part else source
            relative = os.path.relpath(resolved, root)
            if relative.startswith(".."):
                problems.append((name, number, target, "outside the repository"))
                continue
            if not os.path.exists(resolved):
                problems.append((name, number, target, "no such file"))
                continue
            if path_part and tracked is not None and relative != "." \
                    and relative not in tracked and relative not in tracked_folders:
                problems.append((name, number, target, "not in the repository (git does not track it)"))
                continue
            if fragment and resolved.endswith(".md") and os.path.isfile(resolved):
                if fragment not in anchors_of(resolved):
                    problems.append((name, number, target,
                                     "no heading of %s has the anchor #%s" % (relative, fragment)))
    return problems


def main(argv):
    if len(argv) != 2:
        print("usage: links.py ROOT", file=sys.stderr)
        return 2
    problems = broken_links(argv[1])
    for name, number, target, why in problems:
        print("%s:%d: %s: %s" % (name, number, target, why))
    checked = documents(argv[1])
    print("%d files checked, %d broken links" % (len(checked), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
