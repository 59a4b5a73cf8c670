# The first start from the desktop menu: the installed menu entry's command, run by a user with
# an empty home, shows the main window on a new, empty phone book, private to the user; a second
# start finds that book and leaves it as it was. The bare program, and the menu entry when the
# directory is there but the table is not, still show the error box.
source "$E2E_LIB"
: "${BUILD_DIR:?}"

stage=$E2E_HOME/stage
DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
entry=$stage/usr/share/applications/org.pelinta.Pelinta.desktop
command=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$command" ] || fail "no Exec line in $entry"
export PATH=$stage/usr/bin:$PATH
# A new user's account: nothing but an empty home, no XDG_DATA_HOME.
unset XDG_DATA_HOME
export HOME=$E2E_HOME/home
mkdir "$HOME"
book=$HOME/.local/share/Pelinta

start() { # the command line to run, split as the desktop splits an Exec line without quotes
    # shellcheck disable=SC2086
    $1 >>"$E2E_HOME/pelinta.log" 2>&1 &
    PELINTA_PID=$!
    PIDS+=("$PELINTA_PID")
}

main_window_shown() {
    local window geometry
    window=$(wait_for_window "$PELINTA_PID")
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = "264x321" ] || fail "not the main window but a ${geometry} window: $(xdotool getwindowname "$window")"
}

close_main_window() {
    click_main 141 32
    wait_for_exit "$PELINTA_PID"
    [ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
}

error_box_shown() {
    local box
    box=$(wait_for_window "$PELINTA_PID")
    eventually [ "$(xdotool getwindowname "$box")" = "Pelinta" ] || fail "no error box"
    geometry=$(xdotool getwindowgeometry "$box" | sed -n 's/.*Geometry: //p')
    [ "$geometry" != "264x321" ] || fail "the main window was shown: $1"
    xdotool windowfocus --sync "$box" key Return
    wait_for_exit "$PELINTA_PID"
}

# The bare program tells a user without a phone book so, and makes nothing.
start Pelinta
error_box_shown "the bare program without a phone book"
[ ! -e "$HOME/.local" ] || fail "the bare program made $(find "$HOME" | tr '\n' ' ')"

start "$command"
main_window_shown
[ "$(stat -c %a "$book")" = "700" ] || fail "data directory mode $(stat -c %a "$book")"
[ "$(stat -c %a "$book/telefon.db")" = "600" ] || fail "phone book mode $(stat -c %a "$book/telefon.db")"
[ -z "$("$PELINTA_TABLE" --dir "$book" list)" ] || fail "the new phone book is not empty"
"$PELINTA_TABLE" --dir "$book" check >/dev/null || fail "the new phone book fails its check"
close_main_window

before=$(cd "$book" && sha256sum telefon.db && stat -c '%n %a %s %Y' . telefon.db)
start "$command"
main_window_shown
close_main_window
after=$(cd "$book" && sha256sum telefon.db && stat -c '%n %a %s %Y' . telefon.db)
[ "$before" = "$after" ] || fail "the second start changed the phone book: $before / $after"

# A directory without its table is a phone book gone missing: reported, never replaced.
rm "$book/telefon.db"
start "$command"
error_box_shown "the menu entry with a directory but no table"
[ ! -e "$book/telefon.db" ] || fail "a phone book was made in a directory that had none"

grep -q "ERROR: LeakSanitizer" "$E2E_HOME/pelinta.log" && fail "leaks: $(cat "$E2E_HOME/pelinta.log")"
echo "ok"
