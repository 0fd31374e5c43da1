#!/usr/bin/env python3
"""What each setup script would install on a fresh Debian machine.

The fresh machine is Debian's minimal base (debootstrap's minbase of this
release) with git, make and sudo, which cloning and `make run` take for
granted. apt simulates each install against that machine's package status
(nothing is installed), and the download and installed sizes of the packages
it would add are summed from apt's own records.

usage: bench/setup_footprint.py            (needs debootstrap to list the base)
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIRROR = "http://deb.debian.org/debian"
BASE_EXTRA = ["git", "make", "sudo"]


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def script_packages(name):
    """The packages a setup script lists (the words of its packages=( ... ) block)."""
    lines = open(os.path.join(ROOT, "scripts", name)).read().splitlines()
    text = "\n".join(line.split("#", 1)[0] for line in lines if not line.startswith("#!"))
    words = re.search(r"^packages=\((.*?)\)", text, re.S | re.M).group(1).split()
    if name == "setup-web":  # node and npm from Debian on a fresh machine
        words += ["nodejs", "npm"]
    return words


def fresh_status(directory):
    codename = run(["sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME"]).strip()
    debs = run(["debootstrap", "--print-debs", "--variant=minbase", codename,
                os.path.join(directory, "probe"), MIRROR]).split()
    records = run(["apt-cache", "show", "--no-all-versions"] + debs)
    path = os.path.join(directory, "status")
    with open(path, "w") as status:
        status.write(re.sub(r"^(Package: .*)$", r"\1\nStatus: install ok installed", records, flags=re.M))
    return path


def would_install(status, packages):
    out = run(["apt-get", "-s", "-o", f"Dir::State::status={status}", "install", "--no-install-recommends"] + packages,
              env=dict(os.environ, LANG="C"))
    return {m.group(1): m.group(2) for m in re.finditer(r"^Inst (\S+) (?:\[\S+\] )?\((\S+)", out, re.M)}


def sizes(installs):
    records = run(["apt-cache", "show"] + [f"{name}={version}" for name, version in installs.items()])
    download = sum(int(size) for size in re.findall(r"^Size: (\d+)", records, re.M))
    installed = sum(int(size) for size in re.findall(r"^Installed-Size: (\d+)", records, re.M)) * 1024
    return download, installed


def main():
    with tempfile.TemporaryDirectory() as directory:
        status = fresh_status(directory)
        base = would_install(status, BASE_EXTRA)
        rows = []
        sets = [("make run (scripts/setup)", ["setup"]),
                ("make test: setup-test, setup-deb and setup-web on top", ["setup", "setup-test", "setup-deb", "setup-web"]),
                ("make bench: setup-bench on top", ["setup", "setup-bench"]),
                ("everything (what make run installed before the split)",
                 ["setup", "setup-test", "setup-bench", "setup-deb", "setup-web"])]
        for label, scripts in sets:
            packages = sorted({p for s in scripts for p in script_packages(s)})
            adds = {k: v for k, v in would_install(status, BASE_EXTRA + packages).items() if k not in base}
            download, installed = sizes(adds)
            rows.append((label, len(adds), download, installed))
    print("| what | packages | download | installed |")
    print("|---|---:|---:|---:|")
    for label, count, download, installed in rows:
        print(f"| {label} | {count} | {download / 2**20:.0f} MiB | {installed / 2**20:.0f} MiB |")


if __name__ == "__main__":
    sys.exit(main())
