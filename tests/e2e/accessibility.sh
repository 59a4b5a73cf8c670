# The program as a screen reader sees it: the accessibility bus started as a desktop session
# starts it for a screen reader, and a real AT-SPI client (accessibility.py) reading and pressing
# the program's controls. Runs inside its own D-Bus session (dbus-run-session).
source "$E2E_LIB"

FIRST="Ahmet|Demir|0212 222 22 22|0533 333 33 33"
SECOND="Zeynep|Kaya|0532 111 11 11|"
make_phone_book <<ENTRIES
$SECOND
$FIRST
ENTRIES

/usr/libexec/at-spi-bus-launcher --launch-immediately &
PIDS+=($!)
bus_up() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1
}
eventually bus_up || fail "the accessibility bus did not come up"
# What switching a screen reader on does: programs see it and open their side of the bus.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null

start_pelinta
wait_for_window "$PELINTA_PID" >/dev/null
# Debian's pyatspi is for Debian's own Python.
/usr/bin/python3 "$(dirname "$E2E_LIB")/accessibility.py" "$FIRST" "$SECOND" ||
    fail "$(cat "$E2E_HOME/pelinta.log")"
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
echo "ok"
