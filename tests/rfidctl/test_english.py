#!/usr/bin/env python3
"""rfidctl in English: every command line of the schema test, in text and in
JSON, the outcomes other than success, watch, and --help at every level,
with RFID_LANG=en, print no Chinese character on standard output or error.
A sample of the same lines in Chinese must show Chinese, so the check is
known to see it.

usage: test_english.py RFIDCTL
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_schema import LINES, OTHERS, PROFILE, commands  # noqa: E402

# CJK punctuation, ideographs and full-width forms.
CJK = re.compile("[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef]")


def run(rfidctl, folder, line, language, settings="", json_output=False):
    env = dict(os.environ)
    env["RFID_READER"] = "virtual"
    env["RFID_LANG"] = language
    env["RFID_VIRTUAL"] = ",".join(
        s for s in ["delay_us=0", "state=" + os.path.join(folder, "state"), settings] if s)
    env.pop("RFID_READER_TRACE", None)
    arguments = [a.replace("{dir}", folder) for a in line]
    if json_output:
        arguments = ["--json"] + arguments
    p = subprocess.run([rfidctl] + arguments, env=env, capture_output=True, text=True,
                       timeout=60)
    return p.stdout + p.stderr


def main():
    rfidctl = sys.argv[1]
    runs = []  # (what, line, settings, json)
    for line in LINES:
        runs += [(line, "", False), (line, "", True)]
    for line, settings in OTHERS:
        runs += [(line, settings, False), (line, settings, True)]
    # The doctor on the HID readers: without one attached it says what the
    # window and rfidctl offer instead.
    runs += [(["--reader", "hid", "doctor"], "", False), (["--reader", "hid", "doctor"], "", True)]
    runs.append((["--help"], "", False))
    for c in commands(rfidctl):
        runs.append((c + ["--help"], "", False))
    failed, chinese_seen = [], 0
    for language in ("en", "zh"):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "profile.json"), "w") as f:
                json.dump(PROFILE, f)
            # In Chinese a sample is enough to show the check sees Chinese.
            for line, settings, json_output in runs if language == "en" else runs[::8]:
                out = run(rfidctl, folder, line, language, settings, json_output)
                found = CJK.findall(out)
                if language == "zh":
                    chinese_seen += bool(found)
                elif found:
                    what = " ".join((["--json"] if json_output else []) + line)
                    failed.append(f"{what} [{settings}]: {''.join(found)!r} in {out!r}")
        # watch on the cards as shipped, in a folder of its own.
        with tempfile.TemporaryDirectory() as folder:
            out = run(rfidctl, folder, ["watch", "--count", "5"], language)
            if language == "en" and CJK.search(out):
                failed.append(f"watch: {''.join(CJK.findall(out))!r} in {out!r}")
    if chinese_seen == 0:
        failed.append("no Chinese in any output under RFID_LANG=zh: the check sees nothing")
    for f in failed:
        print(f)
    print(f"{len(runs)} command lines, {len(failed)} failures, "
          f"{chinese_seen} with Chinese under RFID_LANG=zh")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
