#!/usr/bin/env bash
# Remakes the fuzzers' seed files: corpus/ a few small phone books, whole and broken;
# corpus-vcard/ and corpus-csv/ contacts files (make-text-seeds.py); corpus-paradox/ old tables
# written by pxlib. They are kept in the repository; run this only to change the set. Needs the
# built pelinta-table tool (argument 1, default build/tools/pelinta-table), the Paradox seeds'
# writer (argument 2, default build/tests/fuzz/make_paradox_seeds; built on request with
# `cmake --build build --target make_paradox_seeds`), python3 and the sqlite3 shell.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../../build/tools/pelinta-table}")
paradox=$(realpath "${2:-$here/../../build/tests/fuzz/make_paradox_seeds}")
out=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# A table made by the tool, with small pages so the seeds stay small.
fresh() {
    rm -rf "$work/t" && mkdir "$work/t"
    "$tool" --dir "$work/t" create >/dev/null
    sqlite3 "$work/t/telefon.db" "PRAGMA page_size=512; VACUUM;"
    echo "$work/t/telefon.db"
}
sql() { sqlite3 "$1" "$2" >/dev/null; }

f=$(fresh); cp "$f" "$out/empty-table.db"

f=$(fresh)
rm -rf "$work/g" && mkdir "$work/g"
"$tool" --dir "$work/g" --seed 7 generate 12 >/dev/null
sqlite3 "$work/g/telefon.db" "PRAGMA page_size=512; VACUUM;"
cp "$work/g/telefon.db" "$out/twelve-entries.db"
head -c 3000 "$out/twelve-entries.db" >"$out/twelve-entries-truncated.db"

# Rows another tool wrote: stale keys, odd text, a long value.
f=$(fresh)
sql "$f" "INSERT INTO telefon (AD, SOYAD, TELEFON1) VALUES ('İsmail', 'Işık', '0212'),
          ('ılgaz', char(1,9,10,13,127), '1'), (CAST(X'C328FF41' AS TEXT), 'bad utf-8', ''),
          ('uzun', printf('%.300c', 'x'), '2');"
cp "$f" "$out/foreign-rows.db"

# A collator version the engine will not recognise: every key is rebuilt at opening.
cp "$out/twelve-entries.db" "$work/c.db"
sql "$work/c.db" "UPDATE pelinta_meta SET value = 'old' WHERE name = 'collator';"
cp "$work/c.db" "$out/old-collator.db"

# Layouts with a part missing.
f=$(fresh)
sql "$f" "DROP TABLE pelinta_meta;"
cp "$f" "$out/no-meta.db"
rm -f "$work/x.db"
sql "$work/x.db" "PRAGMA page_size=512; CREATE TABLE telefon (AD TEXT, SOYAD TEXT, TELEFON1 TEXT,
          _id INTEGER PRIMARY KEY, _key BLOB, _fold_AD TEXT, _stamp INTEGER NOT NULL DEFAULT 0);
          CREATE TABLE pelinta_meta (name TEXT PRIMARY KEY, value TEXT);
          INSERT INTO pelinta_meta VALUES ('format', '1');
          INSERT INTO telefon (AD, SOYAD) VALUES ('Ali', 'Kaya'), ('Ali', 'Veli');"
cp "$work/x.db" "$out/no-key-index.db"
rm -f "$work/o.db"
sql "$work/o.db" "PRAGMA page_size=512; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');"
cp "$work/o.db" "$out/other-program.db"

# Not SQLite at all.
printf 'SQLite format 3\0' >"$out/header-only.db"
head -c 512 /dev/urandom >"$out/random.db"
: >"$out/empty-file.db"

# Contacts files.
python3 "$here/make-text-seeds.py"

# Old tables, and two cut short: in the middle of the header, and of the second data block.
mkdir -p "$here/corpus-paradox"
"$paradox" "$here/corpus-paradox" >/dev/null
head -c 1000 "$here/corpus-paradox/telefon-1254.db" >"$here/corpus-paradox/cut-in-header.db"
head -c 12000 "$here/corpus-paradox/telefon-two-blocks.db" >"$here/corpus-paradox/cut-in-block.db"
