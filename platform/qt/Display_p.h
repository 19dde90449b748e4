#pragma once
// Private to the Qt backend: start-up without a display is one line on stderr and exit code 1.

// Held while the QApplication is made. When Qt finds no display to open (no DISPLAY, an X server that does
// not answer, no Wayland compositor), it ends the process with one line naming what is missing, in the
// user's language and code page, and exit code 1, instead of Qt's fatal text and an abort. Anything Qt
// says meanwhile is held back and passed on once the application stands; a start-up that fails for any
// other reason ends as Qt ends it.
class TDisplayCheck {
public:
    TDisplayCheck();
    ~TDisplayCheck();
    TDisplayCheck(const TDisplayCheck&) = delete;
    TDisplayCheck& operator=(const TDisplayCheck&) = delete;

private:
    bool FActive = false;
};
