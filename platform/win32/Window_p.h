#pragma once
// Private to the Win32 backend: the window behind each control, what the window procedures share, and
// the modal state shared by boxes and dialogs. Every procedure runs library code through Dispatch
// (platform/Backend_p.h), so a failure goes to the failure display and never unwinds through the system.
//
//   TControlHandle   one HWND, the control it stands for, the window procedure it subclassed
//   TModalState      disables the application's windows around a box or dialog and gives the
//                    activation and focus back afterwards

#include "platform/Backend_p.h"
#include "platform/Controls.h"
#include "platform/win32/Windows_p.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TForm;

struct TControlHandle {
    TControlHandle(HWND window, TControl* control);
    // Gives the window its own procedure back and destroys it.
    ~TControlHandle();
    TControlHandle(const TControlHandle&) = delete;
    TControlHandle& operator=(const TControlHandle&) = delete;
    // Puts a new window in the place of this one, which is destroyed; subclassed as it was.
    void Replace(HWND window);

    HWND Window;
    TControl* Control; // null once the control is going
    WNDPROC OldProc = nullptr;
    bool Button = false;    // a push button: the default one while it has the focus
    bool RedrawOff = false; // painting turned off with WM_SETREDRAW
    // A form's scroll offset: its client area shows the controls from this point on.
    int ScrollX = 0, ScrollY = 0;
    // A form's control that had the focus when the form was last deactivated.
    HWND LastFocus = nullptr;
};

inline HWND WindowOf(const TControl* control)
{
    return control != nullptr && control->Handle() != nullptr ? control->Handle()->Window : nullptr;
}
// The handle of a window made by the component library, or null.
TControlHandle* HandleOf(HWND window);
// Puts a system control (BUTTON, EDIT) under the library's procedure, which sees its messages first.
void Subclass(TControlHandle& handle);

// The window the application's controls are parked on until they get a parent, and that owns the
// forms, the boxes and the dialogs: the application's zero-size top-level window.
HWND ApplicationWindow();
// The form window class, registered once.
const char* FormClassName();
// Registers a window class of the library: the program's icon, the arrow cursor; gives its name.
const char* RegisterWindowClass(const char* name, WNDPROC proc, UINT style);

// Handles the keys a form takes before its controls: Tab and Shift+Tab, arrows on buttons, Enter on a
// button, Escape. True when the message was used up.
bool FormDialogKey(const MSG& msg);
// Scrolls a form's client area so that the child window is in view.
void ScrollIntoView(HWND child);
// Moves the focus from a control to the next or previous one in its form's tab order, wrapping around.
void MoveFocusInForm(HWND from, bool next);
// The show command the main form starts with: 3 maximised, 7 minimised without activation (the
// application, not the form), anything else normal.
int MainFormShowCommand(const STARTUPINFOA& startup);
// Shows a form in the state the show command asks for (SW_SHOWNORMAL, SW_SHOWMAXIMIZED).
void ShowForm(TForm& form, int showCommand);

// Around a modal box or dialog: every enabled window of the application is disabled, and enabled
// again afterwards; the window and control that were active get the activation and focus back.
class TModalState {
public:
    TModalState();
    ~TModalState();
    TModalState(const TModalState&) = delete;
    TModalState& operator=(const TModalState&) = delete;

    // The form that stands for the application now: the active one, else the main form.
    HWND ActiveForm() const { return FActive; }

private:
    HWND FActive = nullptr;
    HWND FFocus = nullptr;
    std::vector<HWND> FDisabled;
};

// Text between the library's UTF-8 captions and the ANSI code page of the A functions.
std::string Utf8ToAnsi(std::string_view text);
// A colour of the library as the system paints it.
COLORREF ColorRefOf(TColor color);
// The font as a GDI object, made once per distinct font and kept for the run.
HFONT FontHandle(const TFont& font);
