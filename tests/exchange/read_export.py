#!/usr/bin/python3
"""Reads a file that Pelinta exported with a parser of its own, independent of Pelinta's readers,
and prints one line per entry: its fields UTF-8 encoded as hex, separated by tabs.

    read_export.py vcard FILE   ->  version, given, additional, family, fn, tel...  (vobject)
    read_export.py csv FILE     ->  the cells of each row after the header          (csv module)
    read_export.py uids FILE    ->  each card's first name and UID                  (vobject)

Exits 1 when the file does not have the shape an export must have."""
import csv
import sys

import vobject


def hexed(values):
    return "\t".join(v.encode("utf-8").hex() for v in values)


def joined(value):
    return " ".join(value) if isinstance(value, list) else value


def vcards(path):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    for card in vobject.readComponents(text, validate=True):
        name = card.n.value
        tels = [t.value for t in card.contents.get("tel", [])]
        yield [card.version.value, joined(name.given), joined(name.additional),
               joined(name.family), card.fn.value] + tels


def uids(path):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    for card in vobject.readComponents(text, validate=True):
        yield [joined(card.n.value.given), card.uid.value]


def csv_rows(path):
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f, strict=True))
    if rows[0] != ["AD", "SOYAD", "TELEFON1", "TELEFON2"]:
        sys.exit("unexpected header: %r" % rows[0])
    for row in rows[1:]:
        if len(row) != 4:
            sys.exit("row of %d cells: %r" % (len(row), row))
        yield row


def main():
    kind, path = sys.argv[1], sys.argv[2]
    readers = {"vcard": vcards, "uids": uids, "csv": csv_rows}
    for entry in readers[kind](path):
        print(hexed(entry))


if __name__ == "__main__":
    main()
