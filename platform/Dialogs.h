#pragma once
// The file dialogs: non-visual components that run the system's open or save dialog.

#include "platform/Classes.h"
#include "platform/Controls.h"

#include <string>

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

    bool SetProperty(std::string_view name, const TLayoutValue& value) override;

protected:
    virtual bool IsSaveDialog() const { return false; }

private:
    std::string FFileName;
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
