# The record-edit window as a person uses it: "+" opens it at its stored place, the navigator's
# Insert starts a new entry, typed Turkish text goes into the edits, Post stores it, "kapat" puts
# the window away and "x" ends the program, leaving the entry in the file.
source "$E2E_LIB"

make_phone_book <<'ENTRIES'
Zeynep|Kaya|0532 111 11 11|
ENTRIES

# The record-edit window is frameless: its client area starts at its stored position.
EDIT_X=516
EDIT_Y=454
click_edit() {
    xdotool mousemove $((EDIT_X + $1)) $((EDIT_Y + $2)) click 1
}
# "kapat" shows a yellow outline under the pointer.
edit_window_handled_all() {
    all_handled $((EDIT_X + 136)) $((EDIT_Y + 144)) 30 15
}
# The navigator lies at 36,24; its ten 23 x 18 buttons stand side by side, First to Refresh.
NB_INSERT=4
NB_POST=7
click_navigator() { click_edit $((36 + 23 * $1 + 11)) 33; }
wait_for_visible_windows() { # count
    for _ in $(seq 50); do
        [ "$(visible_windows "$PELINTA_PID")" -eq "$1" ] && return 0
        sleep 0.1
    done
    fail "expected $1 visible windows, saw $(visible_windows "$PELINTA_PID")"
}
stored() { # in the shell's byte order
    sqlite3 -separator '|' "$XDG_DATA_HOME/Pelinta/telefon.db" \
        "SELECT AD, SOYAD, TELEFON1, TELEFON2 FROM telefon ORDER BY AD"
}

start_pelinta
main=$(wait_for_main_window "$PELINTA_PID")

click_main 98 40 # "+"
wait_for_visible_windows 2
edit=$(xdotool search --onlyvisible --pid "$PELINTA_PID" | grep -vx "$main" | head -1)
[ "$(window_position "$edit")" = "$EDIT_X $EDIT_Y" ] ||
    fail "the record-edit window came up at $(window_position "$edit")"

click_navigator $NB_INSERT
click_edit 88 82 # the first-name edit
# Capitals other than İ and Ş stay out: xdotool reaches Ç, Ö and Ü through a level it cannot shift
# to and types them small.
# Xvfb's keyboard has no keys for most Turkish letters: xdotool maps each onto a spare key for a
# moment, so the letters go slowly enough for a busy program to read each key while it is mapped,
# and the first goes once the program has taken the click. The keys go to the window under the
# pointer.
edit_window_handled_all
xdotool mousemove $((EDIT_X + 88)) $((EDIT_Y + 82))
xdotool type --delay 250 "İlkiz Gökçe"
xdotool key Tab
xdotool type --delay 250 "Şükür Kuşoğlu Kırımlı"
xdotool key Tab
xdotool type --delay 60 "0532 123 45 67"
click_navigator $NB_POST
expected="Zeynep|Kaya|0532 111 11 11|
İlkiz Gökçe|Şükür Kuşoğlu Kırımlı|0532 123 45 67|"
stored_is() { [ "$(stored)" = "$1" ]; }
eventually stored_is "$expected" || fail "after Post the table holds: $(stored)"

click_edit 151 151 # "kapat"
wait_for_visible_windows 1

click_main 140 32 # "x"
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
[ "$(stored)" = "$expected" ] || fail "at the end the table holds: $(stored)"
echo "ok"
