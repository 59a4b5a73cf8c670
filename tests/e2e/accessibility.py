"""The running program as a screen reader sees it, through AT-SPI: every control we paint has a
role, a Turkish name, a state and an action; "+" pressed through its action opens the
record-edit window, whose edits, named by their labels, hold the current entry; the main window
takes no press while that window is up; "x" ends the program.

Usage: accessibility.py FIRST SECOND, each entry as "AD|SOYAD|TELEFON1|TELEFON2", the phone
book's first two entries in first-name order."""
import sys
import time

import pyatspi


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def eventually(check, what, seconds=10):
    """The first true value of check() within the time, or the test fails: the program answers
    when it gets to it."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = check()
        except Exception:  # an object that went away while it was read
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.1)


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Pelinta":
            return app
    return None


def window(name):
    app = application()
    for child in app or []:
        if child is not None and child.name == name and showing(child):
            return child
    return None


def find(root, role, name):
    for accessible in descendants(root):
        if accessible.getRole() == role and accessible.name == name:
            return accessible
    fail('no %s named "%s" in "%s"' % (pyatspi.roleToString(role), name, root.name))


def press(accessible):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail('"%s" offers %s, not Press' % (accessible.name, names))
    action.doAction(names.index("Press"))


def sensitive(accessible):
    return accessible.getState().contains(pyatspi.STATE_SENSITIVE)


def labels(frame):
    return [(a.name, a.description) for a in descendants(frame) if a.getRole() == pyatspi.ROLE_LABEL]


def shown_entry(main):
    return [name for name, _ in labels(main)]


def edit_text(window_, name):
    edit = find(window_, pyatspi.ROLE_TEXT, name)
    text = edit.queryText()
    return text.getText(0, text.characterCount)


def check_nothing_anonymous(frame):
    for accessible in descendants(frame):
        role = accessible.getRole()
        if role in (pyatspi.ROLE_FILLER, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_PANEL):
            fail('"%s" holds a %s' % (frame.name, pyatspi.roleToString(role)))
        if not accessible.name and role != pyatspi.ROLE_LABEL:
            fail('"%s" holds a %s without a name' % (frame.name, pyatspi.roleToString(role)))


def main(first, second):
    eventually(application, "the program does not show on the accessibility bus")
    main_window = eventually(lambda: window("Pelinta"), "no main window named Pelinta")
    if main_window.getRole() != pyatspi.ROLE_FRAME:
        fail("the main window is a " + main_window.getRoleName())
    check_nothing_anonymous(main_window)

    for name in ("Kayıt İşlemleri", "Kayıt Arama", "Bir Sonraki Kayıt", "Bir Önceki Kayıt",
                 "Hakkında", "Kapat", "Simge durumuna küçült"):
        button = find(main_window, pyatspi.ROLE_PUSH_BUTTON, name)
        if not sensitive(button):
            fail('"%s" is not enabled' % name)
    expected = list(zip(first, ["Ad", "Soyad", "Telefon 1", "Telefon 2"]))
    if labels(main_window) != expected:
        fail("the main window reads %s, not %s" % (labels(main_window), expected))

    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Bir Sonraki Kayıt"))
    eventually(lambda: shown_entry(main_window) == second,
               "after pressing the next-record button the main window reads %s" %
               shown_entry(main_window))

    # "+" opens the record-edit window on the current entry.
    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Kayıt İşlemleri"))
    record_edit = eventually(lambda: window("Kayıt İşlemleri"), "no record-edit window came up")
    check_nothing_anonymous(record_edit)
    for name, value in zip(["Ad", "Soyad", "Telefon1", "Telefon2"], second):
        if edit_text(record_edit, name) != value:
            fail('the edit "%s" holds "%s", not "%s"' % (name, edit_text(record_edit, name), value))
    navigator = find(record_edit, pyatspi.ROLE_TOOL_BAR, "Kayıt gezgini")
    states = {b.name: sensitive(b) for b in navigator if b.getRole() == pyatspi.ROLE_PUSH_BUTTON}
    # On the second of two entries, browsing.
    expected_states = {"İlk kayda git": True, "Önceki kayda git": True, "Sonraki kayda git": True,
                       "Son kayda git": True, "Yeni kayıt ekle": True, "Kaydı sil": True,
                       "Kaydı düzenle": True, "Değişikliği kaydet": False,
                       "Değişikliği iptal et": False, "Kayıtları yenile": True}
    if states != expected_states:
        fail("the navigator's buttons: %s" % states)

    # The main window takes no press while the record-edit window is up. Presses are handled in
    # order, so once the navigator's step shows, the earlier press has been dealt with.
    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Kapat"))
    press(find(navigator, pyatspi.ROLE_PUSH_BUTTON, "İlk kayda git"))
    eventually(lambda: edit_text(record_edit, "Ad") == first[0],
               "the navigator's first-record button did not step")
    if application() is None or not showing(record_edit):
        fail("the main window's close button worked while the record-edit window was up")

    press(find(record_edit, pyatspi.ROLE_PUSH_BUTTON, "Kapat"))
    eventually(lambda: window("Kayıt İşlemleri") is None, "the record-edit window stayed up")

    # The search window, and its cross.
    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Kayıt Arama"))
    search = eventually(lambda: window("Arama"), "no search window came up")
    check_nothing_anonymous(search)
    if [edit_text(search, "Ad"), edit_text(search, "Soyad")] != first[:2]:
        fail("the search edits hold %s" % [edit_text(search, "Ad"), edit_text(search, "Soyad")])
    find(search, pyatspi.ROLE_PUSH_BUTTON, "Tamam")
    press(find(search, pyatspi.ROLE_PUSH_BUTTON, "İptal"))
    eventually(lambda: window("Arama") is None, "the search window stayed up")

    press(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Kapat"))
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1].split("|"), sys.argv[2].split("|"))
