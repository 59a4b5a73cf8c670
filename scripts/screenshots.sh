#!/usr/bin/env bash
# Takes the AppStream screenshots from the real windows: the program on a made-up phone book at
# pixel ratio 2 under its own Xvfb, each window cut out along its skin's outline onto
# transparency. Usage: scripts/screenshots.sh BUILD_DIR [OUT_DIR] (default docs/screenshots),
# after `cmake --build BUILD_DIR --target Pelinta pelinta-table`; commit what changes, and publish
# the files where the metadata's <screenshot> addresses point.
set -euo pipefail
build=$(realpath "${1:?build directory}")
out=$(realpath "${2:-$(dirname "$0")/../docs/screenshots}")
ratio=2

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-noreset -screen 0 2048x1536x24" "$0" "$@"
fi

home=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
export XDG_RUNTIME_DIR=$home/runtime XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset PELINTA_DATABASE
mkdir -p "$XDG_DATA_HOME/Pelinta"
"$build/tools/pelinta-table" --dir "$XDG_DATA_HOME/Pelinta" generate 40 >/dev/null

# Cuts a window out of the screen: its client area at LEFT,TOP (in the window's own pixels), the
# key-coloured pixels of its skin made transparent.
cut_out() { # skin picture, left, top, output
    local skin=$1 x=$(($2 * ratio)) y=$(($3 * ratio)) size
    size=$(identify -format '%wx%h' "$skin")
    import -window root -crop "${size}+${x}+${y}" +repage "$home/window.png"
    convert "$skin" -fill black -opaque white -fill white +opaque black "$home/mask.png"
    convert "$home/window.png" "$home/mask.png" -alpha off -compose CopyOpacity -composite "$4"
}

click() { # x y, in the screen's pixels of the session
    xdotool mousemove $(($1 * ratio)) $(($2 * ratio)) click 1
    sleep 0.8
}

QT_SCALE_FACTOR=$ratio "$build/app/Pelinta" >/dev/null 2>&1 &
pid=$!
sleep 1.5
dense=$build/skins/hidpi
mkdir -p "$out"
cut_out "$dense/main@${ratio}x.png" 328 200 "$out/main-window.png"
click $((328 + 98)) $((200 + 40)) # "+": the record-edit window
cut_out "$dense/plate@${ratio}x.png" 516 454 "$out/record-edit-window.png"
click $((516 + 150)) $((454 + 151)) # "kapat"
click $((328 + 78)) $((200 + 52))   # "?": the search window, the plate stretched to its size
xdotool type --delay 80 "ay"
sleep 0.8
convert "$dense/plate@${ratio}x.png" -sample "$((215 * ratio))x$((120 * ratio))!" "$home/search.png"
cut_out "$home/search.png" 518 458 "$out/search-window.png"
echo "screenshots in $out"
