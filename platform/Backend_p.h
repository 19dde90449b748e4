#pragma once
// Private to the platform: the native calls each backend (qt/, win32/) provides to the portable half of the
// component library; on Linux posix/ gives the executable's path. The classes' logic is portable; what is
// here only does what the system does.
//
//   services     screen, font measure, letter case, executable path
//   application  start, loop, quit, the busy cursor, the boxes of a failure
//   controls     the native widget behind a control: parent, place, visibility, font, colour, focus
//   forms        the form's window: client area, outer bounds, frame, show
//   buttons, the edit area's text and state, the file dialog
//   (portable)   the frame a form asks for; Dispatch, the one net around library code run for an event

#include "platform/Controls.h"
#include "platform/Dialogs.h"

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TApplication;
class TButton;
class TForm;
class TMemo;

namespace backend {

// The screen's logical resolution in pixels per inch.
int ScreenPixelsPerInch();
// The cell height in pixels of the font, as the layout's text height measures it.
int MeasureTextHeight(const TFont& font);
// The running executable's path.
std::string ExecutablePath();

// Makes the system's application object for this one; gives the title as the system holds it.
std::string StartApplication(TApplication& application, const std::string& title);
// Shows the main form and turns the event loop until the application is terminated.
void RunLoop(TForm& mainForm);
// Releases what StartApplication made that must not outlive the run.
void EndRun();
// Ends the event loop that runs.
void QuitLoop();
// Handles the events waiting now; false when one of them was the end of the loop.
bool ProcessMessages();
// Paints the application's windows now and shows the busy cursor; EndBusy shows the usual one again.
void BeginBusy();
void EndBusy();
// Ends a half-done mouse action, so no button stays pressed under a box.
void ReleaseMouse();
// A modal stop box captioned with the application's title: text in the code page's bytes.
void ShowFailureBox(const std::string& text);
// The generic error display, for a failure that is not of the program's own kind.
void ShowOtherFailure(const char* what);
// The last-resort display of a failure that ends the program.
void ShowStartupFailure(const std::string& text);

// Puts the control's widget on the client widget of its new parent; null: it has none any more.
void SetHandleParent(TControlHandle& handle, TControlHandle* client);
// Puts the widget at the control's bounds in its parent's client area.
void PlaceHandle(const TControl& control);
void ShowHandle(TControlHandle& handle, bool visible);
void SetHandleFont(TControlHandle& handle, const TFont& font);
void SetHandleColor(TControlHandle& handle, TColor color);
// A form's title or a button's caption, UTF-8.
void SetHandleCaption(TControlHandle& handle, const std::string& caption);
bool HandleFocused(const TControlHandle& handle);
void FocusHandle(TControlHandle& handle);
// Whether the control can take the focus now: shown, enabled, one that takes it.
bool CanFocus(const TControl& control);

TControlHandlePtr CreateFormHandle(TForm& form);
// The widget a form's controls stand on.
TControlHandle* FormClient(const TControlHandle& form);
// Places the frame, window decoration included, at the outer bounds.
void SetFormBounds(TControlHandle& form, const TBounds& bounds);
// The form's controls were added, moved, shown or hidden: its scroll range and tab order follow.
void FormChildrenChanged(TForm& form);
// Shows the form with the frame its border style and icons ask for, and activates it.
void ShowForm(TForm& form);
// The control of the form that has the focus, or had it when the form was last active; null for none.
TControl* FocusedControl(const TForm& form);

TControlHandlePtr CreateButtonHandle(TButton& button);
TControlHandlePtr CreateMemoHandle(TMemo& memo);
// Replaces the edit area's text (without NUL, within the capacity, memory checked); false when the system
// refused it.
bool SetMemoText(TMemo& memo, std::string_view text);
// The same, releasing text once it is no longer needed; text up to end.
bool TakeMemoText(TMemo& memo, std::string&& text, std::size_t end);
std::size_t MemoTextLength(const TMemo& memo);
std::string MemoText(const TMemo& memo);
void ForEachMemoSlice(const TMemo& memo, const std::function<void(std::string_view)>& take);
bool MemoHasText(const TMemo& memo, std::string_view text);
// What holding a text costs the system's edit area at its peak, in bytes.
std::size_t MemoMemoryFor(std::size_t bytes, std::size_t breaks);
void SetMemoRedraw(TMemo& memo, bool redraw);
void RepaintMemo(TMemo& memo);
// Its word wrap or scroll bars changed.
void MemoLayoutChanged(TMemo& memo);
// Its tab key, Enter key or read-only state changed.
void MemoStateChanged(TMemo& memo);
// Whether the system's edit area holds a NUL byte as a character of its text.
bool MemoKeepsNul();
// Whether the system's edit area tells a text the program sets as a change of its own (else the memo
// raises OnChange itself).
bool MemoTellsSetText();
// At least MemoTextLength, found without a pass over the text.
std::size_t MemoTextBound(const TMemo& memo);
// Whether the text changed since it was last set or marked unchanged; where the edit area can tell, an
// undo back to that point is no change.
bool MemoModified(const TMemo& memo);
void SetMemoModified(TMemo& memo, bool modified);

// Runs the file dialog modally; the full path chosen or typed, or nothing when it was cancelled. related:
// the files the form's dialogs name, which a dialog may offer the folders of. overwritePrompt: a name of
// a file that exists is returned only once the user said to replace it.
std::optional<std::string> RunFileDialog(bool save, const std::string& fileName,
                                         const std::vector<std::string>& related, bool overwritePrompt);
// MessageDlg's box; text UTF-8.
TModalResult RunMessageBox(std::string_view text, TMsgDlgType type, std::span<const TMsgDlgButton> buttons,
                           TModalResult defaultResult);
// A name in the code page's bytes as boxes show it, UTF-8.
std::string DisplayName(std::string_view fileName);

} // namespace backend

// The frame a form's border style and icons ask for.
struct TFrameStyle {
    bool Border = true;     // a caption and a border at all
    bool Sizeable = true;   // the user can resize it
    bool Tool = false;      // a tool window's small caption
    bool SystemMenu = true; // with the close button
    bool Minimize = true;
    bool Maximize = true;
};
TFrameStyle FrameStyleOf(const TForm& form);

// Runs code of the component library on behalf of an event or message of the window system. A failure
// never unwinds through the system's frames: an Exception goes to ShowFailure, anything else to the
// generic error display. Every event passes here, so this is the one place a failure is caught.
void HandleFailure(const std::exception_ptr& failure) noexcept;
template <class Fn> void Dispatch(Fn&& fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        HandleFailure(std::current_exception());
    }
}
