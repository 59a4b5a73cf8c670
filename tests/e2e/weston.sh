# Shared steps of the end-to-end tests under a Wayland compositor: Debian's weston, started by the
# test on its own socket in the test's private XDG_RUNTIME_DIR, with the pixman renderer, a plain
# desktop colour and no panel. Source it after lib.sh.
#
# The headless backend has no input devices, so tests that click start weston's X11 backend
# inside their own Xvfb (xvfb-run), where xdotool's pointer is weston's pointer, at the same
# coordinates. Screenshots come from weston's own screenshooter (weston --debug) and are kept in
# $E2E_ARTEFACTS when the test fails.

WESTON_SOCKET=pelinta-e2e-$$
# The compositor's output is 1024x768; under the X11 backend, the X screen has room beside it.
WESTON_OUTSIDE_X=1050
SHOTS=$E2E_HOME/shots
mkdir -p "$SHOTS"

fail() {
    if [ -n "${E2E_ARTEFACTS:-}" ]; then
        mkdir -p "$E2E_ARTEFACTS"
        cp "$SHOTS"/*.png "$E2E_HOME/weston.log" "$E2E_HOME/pelinta.log" "$E2E_ARTEFACTS/" 2>/dev/null || true
        echo "screenshots kept in $E2E_ARTEFACTS" >&2
    fi
    echo "FAIL: $*" >&2
    exit 1
}

# A desktop session has a session bus, which Qt's accessibility bridge connects to while the
# windows are made. Without one libdbus launches a bus for the X display, and on a loaded machine
# that launch could leave the program waiting on it for good.
start_session_bus() {
    local address pid
    { read -r address && read -r pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    [ -n "$pid" ] || fail "no session bus"
    PIDS+=("$pid")
    export DBUS_SESSION_BUS_ADDRESS=$address
}

start_weston() { # backend (headless or x11), output scale
    local backend=$1 scale=${2:-1}
    start_session_bus
    cat >"$E2E_HOME/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff2a5a8a
panel-position=none
INI
    # The size is in the session's pixels, whatever the scale.
    weston --backend="$backend-backend.so" --use-pixman --scale="$scale" --width=1024 --height=768 \
        --socket="$WESTON_SOCKET" --debug --config="$E2E_HOME/weston.ini" >"$E2E_HOME/weston.log" 2>&1 &
    PIDS+=($!)
    for _ in $(seq 100); do
        [ -S "$XDG_RUNTIME_DIR/$WESTON_SOCKET" ] && break
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/$WESTON_SOCKET" ] || fail "weston did not start: $(tail -3 "$E2E_HOME/weston.log")"
    # A Wayland session as a desktop sets it up; Qt chooses its platform from it.
    export WAYLAND_DISPLAY=$WESTON_SOCKET XDG_SESSION_TYPE=wayland
    unset QT_QPA_PLATFORM
    # The desktop shell paints its background a moment after the socket appears, fading it in:
    # the desktop to compare against is the one in its final colour (0x2a5a8a above).
    for _ in $(seq 100); do
        shoot desk
        [ "$(desk_coloured_points desk)" -ge 4 ] && return 0
        sleep 0.1
    done
    fail "the desktop shell did not paint the background"
}

# How many of five points far apart (the corners and the middle) show the desktop's colour in
# $SHOTS/NAME.png. The pointer, wherever it is, covers at most one of them.
desk_coloured_points() { # shot name
    convert "$SHOTS/$1.png" -format \
        '%[pixel:p{10,10}]\n%[pixel:p{w-11,10}]\n%[pixel:p{10,h-11}]\n%[pixel:p{w-11,h-11}]\n%[pixel:p{w/2,h/2}]\n' \
        info: | grep -c -x 'srgb(42,90,138)' || true
}

# Weston's X11 backend moves its own pointer by the X pointer's relative motion, and misses the
# moves made before its window has first seen the pointer: its pointer can stay anywhere, away
# from where the X pointer is. It takes the X pointer's place afresh when the pointer enters its
# window, so every move goes out of the window, into the strip of the X screen beside it, and
# back in at the place wanted; the test's X screen is wider than the compositor's output for it.
# Then a screenshot must show the pointer there: the box under its arrow must differ from that
# box with the pointer parked in the bottom-right corner.
pointer_to() { # x y, in the compositor's output
    local x=$1 y=$2 box="12x18+$1+$2"
    xdotool mousemove "$WESTON_OUTSIDE_X" 0 mousemove 1023 767
    shoot pointer-away
    xdotool mousemove "$WESTON_OUTSIDE_X" 0 mousemove "$x" "$y"
    pointer_shows() {
        shoot pointer-there
        [ "$(convert "$SHOTS/pointer-away.png" -crop "$box" -depth 8 rgb:- | md5sum)" != \
            "$(convert "$SHOTS/pointer-there.png" -crop "$box" -depth 8 rgb:- | md5sum)" ]
    }
    eventually pointer_shows || fail "the compositor's pointer did not come to $x,$y"
}

# Puts the pointer in the bottom-right corner, out of the way of the windows.
park_pointer() {
    xdotool mousemove "$WESTON_OUTSIDE_X" 0 mousemove 1023 767
}

# Clicks at a point given in the main window's client coordinates, once the compositor's
# pointer is there.
click_main() {
    pointer_to $((MAIN_X + $1)) $((MAIN_Y + $2))
    xdotool click "${3:-1}"
}

# Clicks at a point of the output.
click_at() { # x y
    pointer_to "$1" "$2"
    xdotool click 1
}

# Takes a screenshot of the whole output into $SHOTS/NAME.png.
shoot() { # name
    local dir=$E2E_HOME/shooting
    mkdir -p "$dir"
    (cd "$dir" && weston-screenshooter) || fail "weston-screenshooter failed"
    mv "$dir"/*.png "$SHOTS/$1.png"
}

# Takes screenshots into $SHOTS/NAME.png until two in a row are the same: weston fades windows in
# and out, and a new window may lay itself out again after its first frame.
shoot_settled() { # name
    local last="" now
    for _ in $(seq 50); do
        shoot "$1"
        now=$(md5sum <"$SHOTS/$1.png")
        [ "$now" = "$last" ] && return 0
        last=$now
        sleep 0.1
    done
    fail "the screen did not hold still in $1.png"
}

# Takes screenshots until the screen holds still showing something besides the desktop (a window
# is mapped and drawn), and something else than the shot named in the second argument, if any.
settled_window() { # shot name, shot it must differ from
    for _ in $(seq 100); do
        shoot_settled "$1"
        if [ "$(compare -metric AE "$SHOTS/desk.png" "$SHOTS/$1.png" null: 2>&1)" != 0 ] &&
            { [ -z "${2:-}" ] || [ "$(compare -metric AE "$SHOTS/$2.png" "$SHOTS/$1.png" null: 2>&1)" != 0 ]; }; then
            return 0
        fi
        sleep 0.1
    done
    fail "no window settled in $1.png"
}

# Takes screenshots until the skin shows somewhere, and prints where its top left lies.
find_skin() { # picture, shot name
    local at
    for _ in $(seq 30); do
        shoot "$2"
        at=$("$SHOT_CHECK" find "$SHOTS/$2.png" "$1") && { echo "$at"; return 0; }
        sleep 0.1
    done
    fail "no window showing $(basename "$1") in $2.png"
}

# Takes screenshots until the skin is gone.
skin_gone() { # picture, shot name
    for _ in $(seq 30); do
        shoot "$2"
        "$SHOT_CHECK" find "$SHOTS/$2.png" "$1" >/dev/null || return 0
        sleep 0.1
    done
    fail "$(basename "$1") still shows in $2.png"
}

on_wayland() { # pid
    grep -q libqwayland "/proc/$1/maps"
}
