#pragma once

// Chooses the input method before the application object exists, where Qt's own choice would
// crash: on a Wayland compositor without a seat (no keyboard, no pointer, as a remote desktop or
// a kiosk can be at first), Qt 6.4's Wayland input context reads the missing seat whenever a
// line edit asks for the keyboard's writing direction, and the program crashes painting the
// password dialog. With no seat there is no keyboard to compose for, so the program takes no
// input method there. A choice the user made (QT_IM_MODULE) stands, as does every other platform.
class InputMethodChoice {
public:
    static void prepare();

private:
    static bool platformIsWayland();
    static bool waylandCompositorHasSeat();
};
