#!/usr/bin/env python3
"""The chained-arg check itself: it names an arg made on another arg's
result, across lines too, and passes one arg with all the texts, arg on
a text built otherwise, and what only looks like it in comments and literals."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chainedarg  # noqa: E402


class Chained(unittest.TestCase):
    def test_cases(self):
        for code, lines in [
            ('s = tr("%1 %2").arg(a).arg(b);', [1]),
            ('s = tr("%1 %2 %3").arg(a, b).arg(c).arg(d);', [1, 1]),
            ('s = QStringLiteral("%1 %2")\n    .arg(QString::number(n))\n    .arg(name);', [3]),
            ('s = tr("%1 %2").arg(f(x).arg(y)).arg(b);', [1]),
            ('s = tr("%1 %2").arg(a, b);', []),
            ('s = tr("%1").arg(tr("%1").arg(a));', []),
            ('s = tr("%1").arg(n, 2, 16, QLatin1Char(\'0\')) + tr("%1").arg(b);', []),
            ('// tr("%1 %2").arg(a).arg(b)\ns = a;', []),
            ('/* .arg(a)\n.arg(b) */ s = a;', []),
            ('s = "x).arg(a).arg(b)";', []),
            ('s = R"(x).arg(a).arg(b))";', []),
            ('s = R"(")" + tr("%1 %2").arg(a).arg(b);', [1]),
            ("c = ')'; s = x.arg(a);", []),
        ]:
            with self.subTest(code=code):
                self.assertEqual(chainedarg.chained(code), lines)

    def test_tree(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src"))
            with open(os.path.join(root, "src", "a.cpp"), "w") as f:
                f.write('int f() {\n  return tr("%1 %2").arg(a)\n    .arg(b);\n}\n')
            with open(os.path.join(root, "src", "b.h"), "w") as f:
                f.write('inline QString g() { return tr("%1 %2").arg(a, b); }\n')
            run = subprocess.run([sys.executable, chainedarg.__file__, root],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout.splitlines(),
                             [os.path.join("src", "a.cpp") + ":3: arg on the result of arg: use "
                              "one arg with all the texts, or concatenation"])
            os.remove(os.path.join(root, "src", "a.cpp"))
            run = subprocess.run([sys.executable, chainedarg.__file__, root],
                                 capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()
