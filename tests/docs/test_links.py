#!/usr/bin/env python3
"""The link check itself: on a small tree of its own it passes the links
that resolve and names each one that does not."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import links  # noqa: E402


def write(root, name, text):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text))


class Slugs(unittest.TestCase):
    def test_github_rule(self):
        for heading, anchor in [
            ("Set-up (Debian 12, as root)", "set-up-debian-12-as-root"),
            ("Without a display: the tour", "without-a-display-the-tour"),
            ("rfidctl: the pages' commands on the command line",
             "rfidctl-the-pages-commands-on-the-command-line"),
            ("`watch`'s columns", "watchs-columns"),
            ("Virtual reader cards: Type B and resident ID card",
             "virtual-reader-cards-type-b-and-resident-id-card"),
            ("设备 → 虚拟读卡器", "设备--虚拟读卡器"),
            ("语言 Language", "语言-language"),
            ("The test command's time", "the-test-commands-time"),
            ("**Bold** and [a link](x.md)", "bold-and-a-link"),
            ("dec10_reversed", "dec10_reversed"),
        ]:
            self.assertEqual(links.slug(heading), anchor, heading)


class Tree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        write(self.root, "packaging/tool.1", ".TH TOOL 1\n")
        write(self.root, "docs/guide.md", """\
            # Guide

            ## 设备 → 虚拟读卡器

            ## Options
            ## Options

            Back to the [front page](../README.md#the-tool) and [the page](../packaging/tool.1).
            """)

    def tearDown(self):
        self.dir.cleanup()

    def broken(self):
        return [(name, line, target) for name, line, target, _ in links.broken_links(self.root)]

    def test_links_that_resolve(self):
        write(self.root, "README.md", """\
            # The tool

            See [the guide](docs/guide.md), [no reader](docs/guide.md#设备--虚拟读卡器),
            [the second Options](docs/guide.md#options-1), ![a picture](docs/guide.md),
            [here](#the-tool), [the folder](docs/), [web](https://example.org/x.md#none),
            [encoded](docs/guide.md#%E8%AE%BE%E5%A4%87--%E8%99%9A%E6%8B%9F%E8%AF%BB%E5%8D%A1%E5%99%A8).

            [ref]: docs/guide.md#options
            """)
        self.assertEqual(self.broken(), [])

    def test_each_broken_link_is_named(self):
        write(self.root, "README.md", """\
            # The tool

            A [missing file](docs/gone.md) and a [missing anchor](docs/guide.md#nothing-here),
            [no third Options](docs/guide.md#options-2), [here](#no-such-heading),
            [upper case](#The-tool), [out of the tree](../elsewhere.md).

            [ref]: packaging/gone.1
            """)
        self.assertEqual(self.broken(), [
            ("README.md", 3, "docs/gone.md"),
            ("README.md", 3, "docs/guide.md#nothing-here"),
            ("README.md", 4, "docs/guide.md#options-2"),
            ("README.md", 4, "#no-such-heading"),
            ("README.md", 5, "#The-tool"),
            ("README.md", 5, "../elsewhere.md"),
            ("README.md", 7, "packaging/gone.1"),
        ])

    def test_docs_link_back(self):
        write(self.root, "README.md", "# Another title\n")
        self.assertEqual(self.broken(), [("docs/guide.md", 8, "../README.md#the-tool")])

    def test_code_is_no_link(self):
        write(self.root, "README.md", """\
            # The tool

            `[not a link](gone.md)` in a code span.

                [indented code](gone.md)

            ```
            [fenced code](gone.md)
            ```

            - a list item

                  [code in a list](gone.md)
            """)
        self.assertEqual(self.broken(), [])

    def test_a_file_git_does_not_track(self):
        write(self.root, "README.md", "# The tool\n\n[built](build/out.md), [kept](docs/guide.md)\n")
        write(self.root, "build/out.md", "# Out\n")
        write(self.root, ".gitignore", "build/\n")
        try:
            subprocess.run(["git", "init", "-q", self.root], check=True)
            subprocess.run(["git", "-C", self.root, "add", "."], check=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("no git")
        # A page not added yet may link within itself, not to another such page.
        write(self.root, "docs/new.md", "# New\n\n[here](#new), [there](newer.md)\n")
        write(self.root, "docs/newer.md", "# Newer\n")
        self.assertEqual(self.broken(), [("README.md", 3, "build/out.md"),
                                         ("docs/new.md", 3, "newer.md")])

    def test_the_command_fails_on_a_broken_link(self):
        write(self.root, "README.md", "# The tool\n\n[missing](docs/gone.md)\n")
        run = subprocess.run([sys.executable, links.__file__, self.root], capture_output=True,
                             text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("README.md:3: docs/gone.md: no such file", run.stdout)
        os.remove(os.path.join(self.root, "README.md"))
        write(self.root, "README.md", "# The tool\n\n[there](docs/guide.md)\n")
        run = subprocess.run([sys.executable, links.__file__, self.root], capture_output=True,
                             text=True)
        self.assertEqual(run.returncode, 0, run.stdout)


if __name__ == "__main__":
    unittest.main()
