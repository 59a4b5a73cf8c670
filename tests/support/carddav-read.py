#!/usr/bin/python3
"""Reads a CardDAV address book the way another client would, to check what a test wrote there.

    carddav-read.py [--lines] URL USER

The password comes from the environment variable CARDDAV_PASSWORD. vdirsyncer copies the
collection into a temporary folder (its configuration written beside it), and every card read
there with python3-vobject is printed as JSON, a list sorted by UID:

    {"file": ..., "uid": ..., "n": {"family": ..., "given": ..., "additional": ...,
     "prefix": ..., "suffix": ...}, "fn": ..., "tel": [{"value": ..., "types": [...]}],
     "other": [[NAME, VALUE], ...]}

With --lines, one line per card instead, fields separated by tabs: UID, family name, given
name, FN, the TEL values joined by ", ", and the names of the other properties joined by ",".
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

import vobject


def toml_string(text):
    return json.dumps(text)


def write_config(folder, url, user):
    cards = folder / "cards"
    cards.mkdir()
    config = folder / "config"
    config.write_text(
        f"""[general]
status_path = {toml_string(str(folder / "status"))}

[pair book]
a = "server"
b = "folder"
collections = null
conflict_resolution = "a wins"

[storage server]
type = "carddav"
url = {toml_string(url)}
username = {toml_string(user)}
password.fetch = ["command", "printenv", "CARDDAV_PASSWORD"]

[storage folder]
type = "filesystem"
path = {toml_string(str(cards))}
fileext = ".vcf"
"""
    )
    return config, cards


def run_vdirsyncer(config, *arguments):
    result = subprocess.run(
        ["vdirsyncer", "--config", str(config), *arguments],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=300,
    )
    if result.returncode != 0:
        sys.exit(f"vdirsyncer {' '.join(arguments)} failed:\n{result.stdout}{result.stderr}")


def as_text(value):
    if isinstance(value, (list, tuple)):
        return [as_text(v) for v in value]
    if isinstance(value, bytes):
        return f"<{len(value)} bytes>"
    if hasattr(value, "family"):
        return {
            part: as_text(getattr(value, part))
            for part in ("family", "given", "additional", "prefix", "suffix")
        }
    return str(value)


def card_json(path):
    card = vobject.readOne(path.read_text(encoding="utf-8"))
    entry = {"file": path.name, "uid": "", "n": None, "fn": "", "tel": [], "other": []}
    for line in card.getChildren():
        name = line.name.upper()
        if name == "UID":
            entry["uid"] = line.value
        elif name == "N":
            entry["n"] = as_text(line.value)
        elif name == "FN":
            entry["fn"] = line.value
        elif name == "TEL":
            types = [t.lower() for t in line.params.get("TYPE", [])]
            entry["tel"].append({"value": line.value, "types": types})
        elif name != "VERSION":
            entry["other"].append([name, as_text(line.value)])
    return entry


def joined(value):
    return " ".join(value) if isinstance(value, list) else (value or "")


def as_line(entry):
    n = entry["n"] or {}
    return "\t".join([
        entry["uid"],
        joined(n.get("family")),
        joined(n.get("given")),
        entry["fn"],
        ", ".join(t["value"] for t in entry["tel"]),
        ",".join(name for name, _ in entry["other"] if name != "UID"),
    ])


def main():
    arguments = sys.argv[1:]
    lines = arguments[:1] == ["--lines"]
    if lines:
        arguments = arguments[1:]
    if len(arguments) != 2 or "CARDDAV_PASSWORD" not in os.environ:
        sys.exit("usage: CARDDAV_PASSWORD=... carddav-read.py [--lines] URL USER")
    url, user = arguments
    with tempfile.TemporaryDirectory() as temporary:
        config, cards = write_config(pathlib.Path(temporary), url, user)
        run_vdirsyncer(config, "discover", "book")
        run_vdirsyncer(config, "sync", "book")
        entries = [card_json(path) for path in sorted(cards.glob("*.vcf"))]
    entries.sort(key=lambda e: (e["uid"], e["file"]))
    if lines:
        for entry in entries:
            print(as_line(entry))
        return
    json.dump(entries, sys.stdout, ensure_ascii=False, indent=1)
    print()


if __name__ == "__main__":
    main()
