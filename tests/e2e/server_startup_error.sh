# A phone book on a server that cannot be reached, or a connection string that cannot be read:
# one error box at start, and after OK the program ends with code 0 without a window of its own.
source "$E2E_LIB"

check_start_fails() {
    start_pelinta "$@"
    local box
    box=$(wait_for_window "$PELINTA_PID")
    # Once the box has the keyboard the program waits in it: nothing else will come up now.
    xdotool windowfocus --sync "$box"
    [ "$(visible_windows "$PELINTA_PID")" -eq 1 ] || fail "more than the error box is shown"
    [ "$(xdotool getwindowname "$box")" = "Pelinta" ] || fail "caption: $(xdotool getwindowname "$box")"
    xdotool key Return
    wait_for_exit "$PELINTA_PID"
    [ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
}

# A socket directory with no server in it: nothing outside this test is reached.
export PELINTA_DATABASE="host=$E2E_HOME dbname=rehber connect_timeout=2"
# The menu's first start makes no phone book file when the phone book is on a server.
check_start_fails --first-run
[ -e "$XDG_DATA_HOME/Pelinta" ] && fail "--first-run made a phone book beside the server's"

# A phone book file that would open fine: the error can only come from the server named.
make_phone_book </dev/null
check_start_fails

unset PELINTA_DATABASE
mkdir -p "$XDG_CONFIG_HOME/Pelinta"
echo "dbname=rehber port" >"$XDG_CONFIG_HOME/Pelinta/database"
check_start_fails
grep -q "ERROR: LeakSanitizer" "$E2E_HOME/pelinta.log" && fail "leaks: $(cat "$E2E_HOME/pelinta.log")"
echo "ok"
