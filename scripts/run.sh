#!/usr/bin/env bash
# Builds Pelinta and starts it. On the very first run the program itself creates the data
# directory with an empty phone book (--first-run, as from the desktop menu); an existing one is
# never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what runs: the program and its table tool. The tests build with scripts/test.sh.
cmake --build build --target Pelinta pelinta-table

exec build/app/Pelinta --first-run "$@"
