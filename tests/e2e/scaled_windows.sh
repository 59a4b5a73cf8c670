# The main window on high-density screens: at pixel ratio 2, whether Qt scales it on X11
# (QT_SCALE_FACTOR) or a Wayland compositor's output is scaled (weston --scale=2), it shows the
# skin drawn for ratio 2, pixel for pixel, not the 1x one enlarged: no more colours along the
# outline than that drawing has. The 1.25 and 1.5 windows are kept as screenshots to look at.
source "$E2E_LIB"
source "$E2E_WESTON"

make_phone_book <<'ENTRIES'
Çiğdem|Şahin|0216 444 44 44|
ENTRIES

# The grab must show the dense drawing of the skin around the window's controls, and the outline
# must be no softer than that drawing's own.
shows_dense_skin() { # shot name, picture
    local x y colours
    read -r x y < <("$SHOT_CHECK" find "$SHOTS/$1.png" "$2") ||
        fail "$1.png does not show $(basename "$2") at its own resolution"
    read -r shot drawn < <("$SHOT_CHECK" colours "$SHOTS/$1.png" "$2" "$x" "$y")
    [ "$shot" -le "$drawn" ] || fail "$1.png has $shot colours along the outline, the drawing $drawn"
}

# X11: the whole screen from the X server, after the window has drawn itself: once the screen
# shows more than it did empty, and the same as a moment before.
read -r SCREEN_WIDTH SCREEN_HEIGHT < <(xdotool getdisplaygeometry)
grab_screen() { # file, as raw pixels
    import -window root -depth 8 "rgb:$1"
}
grab_screen "$SHOTS/empty.rgb"
grab_x11() { # ratio, name
    local raw=$SHOTS/$2.rgb last=""
    settled() {
        local now
        grab_screen "$raw"
        now=$(md5sum <"$raw")
        if ! cmp -s "$raw" "$SHOTS/empty.rgb" && [ "$now" = "$last" ]; then return 0; fi
        last=$now
        return 1
    }
    windows_gone() { [ "$(visible_windows "$PELINTA_PID")" -eq 0 ]; }
    QT_SCALE_FACTOR=$1 start_pelinta
    wait_for_window "$PELINTA_PID" >/dev/null
    eventually settled || fail "the window at ratio $1 did not settle on the screen"
    convert -size "${SCREEN_WIDTH}x$SCREEN_HEIGHT" -depth 8 "rgb:$raw" "$SHOTS/$2.png"
    kill "$PELINTA_PID"
    wait "$PELINTA_PID" 2>/dev/null || true
    # The next grab must not find this window.
    eventually windows_gone || fail "the window at ratio $1 stayed on the screen"
}
for ratio in 1.25 1.5 2; do grab_x11 "$ratio" "x11-$ratio"; done
shows_dense_skin x11-2 "$DENSE_SKINS/main@2x.png"

# Wayland: weston's own screenshot of a 2x output.
start_weston headless 2
start_pelinta
for _ in $(seq 30); do
    shoot wayland-2
    "$SHOT_CHECK" find "$SHOTS/wayland-2.png" "$DENSE_SKINS/main@2x.png" >/dev/null && break
    sleep 0.1
done
on_wayland "$PELINTA_PID" || fail "the program did not choose the Wayland platform"
shows_dense_skin wayland-2 "$DENSE_SKINS/main@2x.png"
read -r x y < <("$SHOT_CHECK" find "$SHOTS/wayland-2.png" "$DENSE_SKINS/main@2x.png")
outside=$("$SHOT_CHECK" outside "$SHOTS/wayland-2.png" "$DENSE_SKINS/main@2x.png" "$x" "$y" "$SHOTS/desk.png")
[ "$outside" -eq 0 ] || fail "$outside pixels outside the outline cover the desktop at scale 2"
[ -z "${E2E_KEEP_SHOTS:-}" ] || { mkdir -p "$E2E_KEEP_SHOTS"; cp "$SHOTS"/*.png "$E2E_KEEP_SHOTS/"; }
echo "ok"
