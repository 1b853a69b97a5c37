#!/usr/bin/env python3
"""docs/site.md's broker configuration, as a site would use it: the file it
gives for /etc/mosquitto/conf.d/rfid.conf, beside the mosquitto.conf that
Debian's package ships, is one Mosquitto starts with.

The paths are moved into a folder of the test's own (a certificate made
there, the persistence folder, the password and ACL files) and the listener
onto a free loopback port; every setting stays as the page gives it.
Exit 77 (skipped) where Mosquitto or its packaged configuration is missing.
"""
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SHIPPED = pathlib.Path("/etc/mosquitto/mosquitto.conf")


def site_block(page):
    """The indented block that follows the page's mention of rfid.conf."""
    lines = page.splitlines()
    start = next(i for i, line in enumerate(lines) if "/etc/mosquitto/conf.d/rfid.conf" in line)
    block = []
    for line in lines[start + 1:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            break
    return block


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    root = pathlib.Path(sys.argv[1])
    mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    if not os.path.exists(mosquitto) or not SHIPPED.exists() or not shutil.which("openssl"):
        print("no mosquitto, its packaged mosquitto.conf or openssl")
        return 77
    block = site_block((root / "docs/site.md").read_text(encoding="utf-8"))
    if not any(line.startswith("listener ") for line in block):
        print("FAIL: no broker configuration found after rfid.conf in docs/site.md")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        here = pathlib.Path(folder)
        os.chmod(here, 0o755)
        conf = here / "conf.d"
        persist = here / "persist"
        for d in (conf, persist):
            d.mkdir()
            os.chmod(d, 0o777)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-keyout", str(here / "broker.key"),
                        "-out", str(here / "broker.pem")], check=True, capture_output=True)
        (here / "passwd").write_text("")
        (here / "acl").write_text("user desk1\ntopic write rfid/desk1/#\n")
        for name in ("broker.key", "broker.pem", "passwd", "acl"):
            os.chmod(here / name, 0o644)
        port = free_port()
        moved = {
            "/etc/mosquitto/certs/ca.pem": str(here / "broker.pem"),
            "/etc/mosquitto/certs/broker.pem": str(here / "broker.pem"),
            "/etc/mosquitto/certs/broker.key": str(here / "broker.key"),
            "/etc/mosquitto/passwd": str(here / "passwd"),
            "/etc/mosquitto/acl": str(here / "acl"),
            "/var/lib/mosquitto/": str(persist) + "/",
        }

        def move(line):
            for was, now in moved.items():
                line = line.replace(was, now)
            return re.sub(r"^listener \d+", "listener %d 127.0.0.1" % port, line)

        (conf / "rfid.conf").write_text("\n".join(move(line) for line in block) + "\n")
        shipped = []
        for line in SHIPPED.read_text().splitlines():
            if re.match(r"(pid_file|log_dest)\b", line):
                continue
            line = line.replace("/etc/mosquitto/conf.d", str(conf))
            shipped.append(move(line))
        shipped.append("log_dest stderr")
        (here / "mosquitto.conf").write_text("\n".join(shipped) + "\n")
        broker = subprocess.Popen([mosquitto, "-c", str(here / "mosquitto.conf")],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            listening = saved = False
            for _ in range(100):
                if broker.poll() is not None:
                    break
                with socket.socket() as s:
                    if s.connect_ex(("127.0.0.1", port)) == 0:
                        listening = True
                        break
                time.sleep(0.05)
            # Saved every second, as the page says, into the persistence folder.
            for _ in range(100 if listening else 0):
                saved = (persist / "mosquitto.db").exists()
                if saved:
                    break
                time.sleep(0.05)
        finally:
            broker.terminate()
            out, _ = broker.communicate(timeout=10)
        if not listening:
            print("FAIL: Mosquitto does not start with docs/site.md's rfid.conf beside the "
                  "packaged mosquitto.conf:\n" + out)
            return 1
        if not saved:
            print("FAIL: Mosquitto with docs/site.md's rfid.conf saves nothing into its "
                  "persistence folder within 5 s:\n" + out)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
