#pragma once
// The file dialogs, non-visual components that run the system's open or save dialog, and the message
// box that asks the user a question.

#include "platform/Classes.h"
#include "platform/Controls.h"

#include <span>
#include <string>
#include <string_view>

class TCommonDialog : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TCommonDialog"; }
};

class TOpenDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const override { return "TOpenDialog"; }

    // A path in the system's code page; the name the dialog starts with and, once confirmed, the chosen one.
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string name) { FFileName = std::move(name); }
    // Runs the dialog modally. True when the user confirmed: FileName is then the full path chosen or typed.
    // False when the user cancelled or closed it: FileName is unchanged.
    virtual bool Execute();

    // Options takes ofOverwritePrompt beside the defaults: a save dialog then asks before it returns the
    // name of a file that exists, and the default answer keeps the file.
    bool SetProperty(std::string_view name, const TLayoutValue& value) override;

protected:
    virtual bool IsSaveDialog() const { return false; }

private:
    std::string FFileName;
    bool FOverwritePrompt = false;
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    const char* ClassName() const override { return "TSaveDialog"; }

protected:
    bool IsSaveDialog() const override { return true; }
};

// Where a file dialog of the given outer size stands on a monitor: centred across, one third of the way
// down, on the monitor's whole area; integer divisions truncated toward zero.
TBounds PlaceDialog(const TBounds& monitor, int width, int height);
// A place moved the least that keeps it inside an area (the part of the monitor that panels leave free);
// one larger than the area stands at its top left, so its title bar stays on the screen.
TBounds KeepInside(const TBounds& place, const TBounds& area);

// What a box's button answers, as the component library numbers it.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
enum class TMsgDlgType { mtWarning, mtInformation, mtConfirmation };
// A button of a box: what it answers and its caption (UTF-8), which names the action it takes; "&" marks
// the letter that Alt presses it with.
struct TMsgDlgButton {
    TModalResult Result;
    std::string_view Caption;
};

// A modal box over the whole application, owned by the active form (the main form when none is), captioned
// with the application title; text UTF-8. The buttons stand in the system's order for their answers;
// Enter answers the default one. Escape and the close box answer mrCancel, and need a button that answers it.
// Focus and activation return to where they were.
TModalResult MessageDlg(std::string_view text, TMsgDlgType type, std::span<const TMsgDlgButton> buttons,
                        TModalResult defaultResult);

// A file name in the code page's bytes as a box shows it, UTF-8: bytes that do not decode, control and
// invisible characters written as \xHH, as the file dialogs and failure messages show them.
std::string DisplayName(std::string_view fileName);
