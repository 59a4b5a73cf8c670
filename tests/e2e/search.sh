# The search window as a person uses it: "?" opens it over the main window, typing the start of a
# surname makes the first such entry current at once, and the cross closes it on that entry.
source "$E2E_LIB"

# Three surnames begin with "Ş"; only Deniz's begins with "Şen". First-name order is the order
# below.
make_phone_book <<'ENTRIES'
Ahmet|Kaya|0532 111 11 11|
Burak|Şahin|0212 222 22 22|
Cem|Şeker|0216 333 33 33|
Deniz|Şen|0533 444 44 44|
Emre|Yılmaz|0535 555 55 55|
ENTRIES
entries() { "$PELINTA_TABLE" --dir "$XDG_DATA_HOME/Pelinta" list; }
entries_before=$(entries)
[ -n "$entries_before" ] || fail "the phone book lists no entries"

# The search window's client area starts at its stored position.
SEARCH_X=518
SEARCH_Y=458
click_search() {
    xdotool mousemove $((SEARCH_X + $1)) $((SEARCH_Y + $2)) click 1
}
# The tick shows a raised bevel under the pointer.
search_window_handled_all() {
    all_handled $((SEARCH_X + 176)) $((SEARCH_Y + 40)) 17 17
}
# What the main window's texts show; read it once the program has drawn what it was asked to.
entry() { screen_area 80 80 129 90; }
entry_is() { [ "$(entry)" = "$1" ]; }
step() { # ">" or "<", a number of times
    for i in $(seq "$2"); do
        # A click on the spot of the one before, soon after it, is the second of a double click,
        # which clicks once: in between, the pointer goes away and the program sees it go.
        [ "$i" -eq 1 ] || main_window_handled_all
        if [ "$1" = ">" ]; then click_main 60 70; else click_main 46 88; fi
    done
}

start_pelinta
wait_for_main_window "$PELINTA_PID" >/dev/null

# What the main window shows for Deniz and for Emre, reached by stepping.
first=$(entry)
step ">" 3
main_window_handled_all
deniz=$(entry)
step ">" 1
main_window_handled_all
emre=$(entry)
step "<" 4
eventually entry_is "$first" || fail "stepping back did not return to the first entry"
[ "$deniz" != "$first" ] && [ "$emre" != "$deniz" ] || fail "the entries look alike"

windows_shown() { [ "$(visible_windows "$PELINTA_PID")" -eq "$1" ]; }
click_main 78 52 # "?"
eventually windows_shown 2 || fail "'?' did not open the search window"
step ">" 1
search_window_handled_all
entry_is "$first" || fail "the main window took a click while the search window was open"

click_search 110 74 # into the surname edit
# Slowly, and once the program has taken the click, with the pointer on the window: xdotool maps
# "ş" onto a spare key only for a moment (see record_edit.sh).
search_window_handled_all
xdotool mousemove $((SEARCH_X + 110)) $((SEARCH_Y + 74))
xdotool type --delay 250 "şen"
eventually entry_is "$deniz" || fail "typing 'şen' did not show Deniz Şen behind the search window"

click_search 184 72 # the cross
eventually windows_shown 1 || fail "the cross did not close the search window"
main_window_handled_all
entry_is "$deniz" || fail "closing with the cross moved the entry back"

# The found entry is the one the record-edit window changes: a new first telephone number,
# posted with the navigator, lands on Deniz Şen, the first entry by first name whose surname
# begins with "şen".
EDIT_X=516
EDIT_Y=454
click_edit() {
    xdotool mousemove $((EDIT_X + $1)) $((EDIT_Y + $2)) click 1
}
click_main 98 40 # "+"
eventually windows_shown 2 || fail "'+' did not open the record-edit window"
click_edit 88 120 # the first telephone number
xdotool key ctrl+a BackSpace
xdotool type --delay 60 "0500 600 70 80"
click_edit $((36 + 23 * 7 + 11)) 33 # the navigator's Post
click_edit 151 151 # "kapat"
eventually windows_shown 1 || fail "'kapat' did not close the record-edit window"
changed() { sqlite3 "$XDG_DATA_HOME/Pelinta/telefon.db" "SELECT AD FROM telefon WHERE TELEFON1 = '0500 600 70 80'"; }
posted_to_deniz() { [ "$(changed)" = "Deniz" ]; }
eventually posted_to_deniz || fail "the number was posted to '$(changed)', not to Deniz"
first_match=$("$PELINTA_TABLE" --dir "$XDG_DATA_HOME/Pelinta" find SOYAD şen | cut -f1)
[ "$first_match" = "Deniz" ] || fail "the first entry whose surname begins with 'şen' is $first_match"

# The found entry is the table's current record: one step on is Emre.
step ">" 1
eventually entry_is "$emre" || fail "'>' after the search did not step from Deniz to Emre"

click_main 140 32 # "x"
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
[ "$(entries)" = "${entries_before/0533 444 44 44/0500 600 70 80}" ] ||
    fail "the table changed beyond the one number: $(entries)"
echo "ok"
