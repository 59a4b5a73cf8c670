#!/usr/bin/env bash
# Builds Pelinta and starts it. On the very first run it creates the data directory with an
# empty phone book; an existing one is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

# The XDG base-directory rule: a relative XDG_DATA_HOME is ignored.
case "${XDG_DATA_HOME:-}" in
    /*) data_dir="$XDG_DATA_HOME/Pelinta" ;;
    *)
        [ -n "${HOME:-}" ] || { echo "run.sh: neither XDG_DATA_HOME nor HOME is set" >&2; exit 1; }
        data_dir="$HOME/.local/share/Pelinta"
        ;;
esac
if [ ! -e "$data_dir/telefon.db" ] && [ ! -e "$data_dir" ]; then
    mkdir -p -m 700 "$data_dir"
    build/tools/pelinta-table --dir "$data_dir" create
fi

if [ -x build/app/Pelinta ]; then
    exec build/app/Pelinta "$@"
fi
exec build/tools/pelinta-table --dir "$data_dir" list
