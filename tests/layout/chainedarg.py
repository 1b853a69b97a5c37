#!/usr/bin/env python3
"""Finds QString::arg calls made on the result of another arg call, such as
tr("%1 of %2").arg(name).arg(count): the first arg's text is scanned again by
the second, so a "%1" in a name, topic or file name becomes a placeholder.
One arg with all the texts, or concatenation, keeps input as it stands.

    chainedarg.py ROOT [FOLDER...]   names every chained arg under ROOT's
                                     C++ files (git's files, else all), or
                                     only under the FOLDERs; status 1 if any
"""

import os
import re
import subprocess
import sys

ARG = re.compile(r"\.\s*arg\s*\(")


def code_only(text):
    """The text with comments and the insides of string and character
    literals blanked out (line ends kept), so that neither is taken for code."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + '"')
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def chained(text):
    """The line numbers of arg calls whose object is itself an arg call."""
    code = code_only(text)
    lines = []
    for m in ARG.finditer(code):
        i = m.start() - 1
        while i >= 0 and code[i].isspace():
            i -= 1
        if i < 0 or code[i] != ")":
            continue
        depth = 0
        while i >= 0:
            if code[i] == ")":
                depth += 1
            elif code[i] == "(":
                depth -= 1
                if depth == 0:
                    break
            i -= 1
        before = code[:max(i, 0)].rstrip()
        if re.search(r"\.\s*arg$", before):
            lines.append(code.count("\n", 0, m.start()) + 1)
    return lines


def sources(root, folders):
    try:
        names = subprocess.run(["git", "-C", root, "ls-files", "--", *(folders or ["."])],
                               check=True, capture_output=True, text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder in folders or ["."]:
            for top, dirs, files in os.walk(os.path.join(root, folder)):
                # Build folders hold generated code, not the system's own.
                dirs[:] = [d for d in dirs if not d.startswith(".") and
                           not os.path.exists(os.path.join(top, d, "CMakeCache.txt"))]
                names += [os.path.relpath(os.path.join(top, f), root) for f in files]
    return sorted(n for n in names if n.endswith((".cpp", ".h")))


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, folders = argv[1], argv[2:]
    found = 0
    for name in sources(root, folders):
        with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
            for line in chained(f.read()):
                print(f"{name}:{line}: arg on the result of arg: use one arg with all the "
                      "texts, or concatenation")
                found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
