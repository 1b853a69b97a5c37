#!/usr/bin/env python3
"""Every rfidctl command's --json output against rfidctl.schema.json, on the
virtual reader: each command --help lists has at least one command line here
(a command missing from the table fails the test), and the outcomes that are
not successes (a failure status, no answer, a lost packet, a usage error,
output that is interrupted) are checked too.

usage: test_schema.py RFIDCTL SCHEMA
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

KEY = "5C3E9107D46A"
UID = "E004010012345678"
PROFILE = {"format": "0A", "semicolon_before": True, "question_after": False,
           "comma_middle": False, "enter_after": True, "buzzer": "small",
           "custom_byte": "2B"}

# Command lines, each with the virtual reader settings it runs with. A file
# name "{dir}/..." is in the test's own folder.
LINES = [
    ["--version"],
    ["--help"],
    ["mifare", "read", "--help"],
    ["readers"],
    ["readers", "--candidates"],
    ["readers", "--all-hid"],
    ["doctor"],
    ["raw", "AA0003881603 9EBB"],
    ["format", "get"],
    ["format", "set", "--format", "0A", "--custom-byte", "2B"],
    ["system", "address"],
    ["system", "address", "--set", "00"],
    ["system", "serial"],
    ["system", "serial", "--set", "0F00000000010100"],
    ["system", "baud", "115200"],
    ["system", "led", "--period", "0x16", "--count", "3"],
    ["system", "led-r"],
    ["system", "buzzer"],
    ["system", "mode", "passive"],
    ["mifare", "uid"],
    ["mifare", "read", "--block", "4", "--count", "2", "--key", KEY],
    ["mifare", "read", "--block", "4", "--count", "1", "--key", "2B7F40C619E8"],
    ["mifare", "write", "--block", "4", "--count", "1", "--key", KEY, "--data", "00" * 16],
    ["mifare", "value", "init", "--sector", "1", "--value", "00000000", "--key", KEY],
    ["mifare", "value", "inc", "--sector", "1", "--value", "01000000", "--key", KEY],
    ["mifare", "halt"],
    ["mifare", "dump", "--key", KEY, "--out", "{dir}/m.json"],
    ["mifare", "dump", "--key", KEY, "--out", "{dir}/m.pm3.json", "--format", "pm3"],
    ["mifare", "restore", "--key", KEY, "--in", "{dir}/m.json"],
    ["mifare", "restore", "--key", KEY, "--in", "{dir}/m.pm3.json"],
    ["mifare", "dump", "--keys", "{dir}/m.json", "--key-type", "any", "--out", "{dir}/k.bin",
     "--keys-out", "{dir}/k.keys"],
    ["mifare", "restore", "--keys", "{dir}/k.keys", "--trailers", "--in", "{dir}/m.json"],
    ["mifare", "read", "--block", "4", "--count", "1", "--keys", "{dir}/k.keys",
     "--key-type", "any"],
    ["mifare", "keys", "--dict", "{dir}/k.keys", "--keys-out", "{dir}/found.dic"],
    ["ultralight", "uid"],
    ["ultralight", "read", "--page", "4"],
    ["ultralight", "write", "--page", "4", "--data", "01020304"],
    ["ultralight", "dump", "--out", "{dir}/u.eml"],
    ["ultralight", "restore", "--in", "{dir}/u.eml"],
    ["typeb", "request"],
    ["typeb", "attrib", "--id", "41300A10"],
    ["typeb", "send", "050000"],
    ["typeb", "idcard", "id"],
    ["typeb", "idcard", "file-id"],
    ["iso15693", "inventory"],
    ["iso15693", "read", "--block", "1", "--count", "5"],
    ["iso15693", "write", "--block", "5", "--count", "1", "--data", "11223344"],
    ["iso15693", "lock-block", "--block", "6", "--force"],
    ["iso15693", "select", "--uid", UID],
    ["iso15693", "afi-write", "--afi", "06"],
    ["iso15693", "afi-lock", "--force"],
    ["iso15693", "dsfid-write", "--dsfid", "08", "--uid", UID],
    ["iso15693", "dsfid-lock", "--flags", "other", "--force"],
    ["iso15693", "info", "--uid", UID],
    ["iso15693", "security", "--block", "0", "--count", "5"],
    ["iso15693", "dump", "--out", "{dir}/t.bin"],
    ["dump", "convert", "--in", "{dir}/m.json", "--out", "{dir}/m.mfd"],
    ["provision", "{dir}/profile.json", "--all"],
    # No broker listens there: the outcome of one that cannot be reached.
    ["collect", "--mqtt", "mqtt://127.0.0.1:9", "--db", "{dir}/register.sqlite", "--timeout", "1"],
]

# Outcomes other than success: the line, and the virtual reader's settings.
OTHERS = [
    (["system", "address"], "fault=silent"),
    (["system", "address"], "fault=raw:AA0002028383BB"),
    (["system", "address"], "fault=raw:AA00"),
    (["system", "address", "--set", "21"], ""),
    (["mifare", "bogus"], ""),
    (["mifare", "dump", "--key", KEY, "--out", "{dir}/none.bin"], "mifare=out,ultralight=out"),
    (["mifare", "dump", "--key", KEY, "--out", "{dir}/no/such/folder.bin"], ""),
    (["mifare", "restore", "--key", KEY, "--in", "{dir}/m.json"], "fault=unstored"),
    (["mifare", "keys", "--dict", "{dir}/k.keys"], "mifare=out,ultralight=out"),
    (["dump", "convert", "--in", "{dir}/t.bin", "--out", "{dir}/t.json"], ""),
    (["provision", "{dir}/profile.json", "--all"], "readers=3,1.fault=silent,2.fault=unstored"),
    (["readers"], "readers=3"),
]


def run(rfidctl, folder, line, settings=""):
    env = dict(os.environ)
    env["RFID_READER"] = "virtual"
    env["RFID_VIRTUAL"] = ",".join(
        s for s in ["delay_us=0", "state=" + os.path.join(folder, "state"), settings] if s)
    env.pop("RFID_READER_TRACE", None)
    arguments = [a.replace("{dir}", folder) for a in line]
    return subprocess.run([rfidctl, "--json"] + arguments, env=env, capture_output=True,
                          text=True, timeout=60)


def commands(rfidctl):
    """The commands --help lists, as word lists (their first column, without
    what follows the words: "RATE", "init|inc|dec")."""
    text = subprocess.run([rfidctl, "--help"], capture_output=True, text=True).stdout
    listed, inside = [], False
    for row in text.splitlines():
        if row == "commands:":
            inside = True
        elif inside and not row.strip():
            break
        elif inside:
            listed.append([w for w in row[:31].split() if re.fullmatch("[a-z0-9-]+", w)])
    return listed


def main():
    rfidctl, schema_file = sys.argv[1], sys.argv[2]
    with open(schema_file, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    result = jsonschema.Draft202012Validator({**schema, "$ref": "#/$defs/result"})
    arrival = jsonschema.Draft202012Validator({**schema, "$ref": "#/$defs/arrival"})
    summary = jsonschema.Draft202012Validator({**schema, "$ref": "#/$defs/summary"})
    failed = []

    def check(what, validator_, text):
        try:
            document = json.loads(text)
        except ValueError as e:
            failed.append(f"{what}: not JSON ({e}): {text!r}")
            return None
        errors = sorted(validator_.iter_errors(document), key=str)
        for e in errors:
            failed.append(f"{what}: {'/'.join(map(str, e.absolute_path))}: {e.message}")
        return document

    missing = [" ".join(c) for c in commands(rfidctl)
               if not any(line[:len(c)] == c for line in LINES)
               and c != ["watch"]]
    for m in missing:
        failed.append(f"no command line for '{m}' in this test")

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "profile.json"), "w") as f:
            json.dump(PROFILE, f)
        for line in LINES:
            p = run(rfidctl, folder, line)
            what = " ".join(line)
            if p.stdout.count("\n") != 1:
                failed.append(f"{what}: not one line of JSON: {p.stdout!r}")
                continue
            document = check(what, result, p.stdout)
            if document is not None and document.get("ok") != (p.returncode == 0):
                failed.append(f"{what}: ok is {document.get('ok')}, exit status {p.returncode}")
        for line, settings in OTHERS:
            p = run(rfidctl, folder, line, settings)
            what = f"{' '.join(line)} [{settings}]"
            document = check(what, result, p.stdout)
            if document is not None and document.get("ok") != (p.returncode == 0):
                failed.append(f"{what}: ok is {document.get('ok')}, exit status {p.returncode}")

    # watch, on cards as shipped: an arrival a line, the summary on standard
    # error; both also fit the schema as a whole.
    with tempfile.TemporaryDirectory() as folder:
        p = run(rfidctl, folder, ["watch", "--count", "5"])
        rows = p.stdout.splitlines()
        if len(rows) != 5:
            failed.append(f"watch: {len(rows)} lines, 5 wanted: {p.stdout!r}")
        for row in rows:
            check("watch", arrival, row)
            check("watch", validator, row)
        check("watch summary", summary, p.stderr.strip())

    for f in failed:
        print(f)
    print(f"{len(LINES) + len(OTHERS) + 1} command lines, {len(failed)} failures")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
