// TOpenDialog and TSaveDialog: what a run of the dialog starts with and gives back, the stored-layout
// properties, and the place of a file dialog on its monitor, over the native calls of Backend_p.h.
#include "platform/Dialogs.h"

#include "platform/Backend_p.h"
#include "platform/Forms.h"
#include "platform/Properties_p.h"

#include <algorithm>

TBounds PlaceDialog(const TBounds& monitor, int width, int height)
{
    return {monitor.Left + (monitor.Width - width) / 2, monitor.Top + (monitor.Height - height) / 3, width,
            height};
}

TBounds KeepInside(const TBounds& place, const TBounds& area)
{
    const auto fit = [](int at, int size, int from, int room) {
        return std::max(from, std::min(at, from + room - size));
    };
    return {fit(place.Left, place.Width, area.Left, area.Width),
            fit(place.Top, place.Height, area.Top, area.Height), place.Width, place.Height};
}

bool TOpenDialog::Execute()
{
    (void)Application.operator->(); // the dialog needs the application object
    // The files the form's other dialogs name: their folders are offered as places, open dialogs first.
    std::vector<std::string> related;
    for (bool save : {false, true}) {
        for (std::size_t i = 0; Owner() != nullptr && i < Owner()->ComponentCount(); ++i) {
            const auto* other = dynamic_cast<const TOpenDialog*>(Owner()->Components(i));
            if (other != nullptr && other != this && other->IsSaveDialog() == save &&
                !other->FileName().empty())
                related.push_back(other->FileName());
        }
    }
    if (!FFileName.empty())
        related.insert(related.begin(), FFileName);
    std::optional<std::string> chosen =
        backend::RunFileDialog(IsSaveDialog(), FFileName, related, IsSaveDialog() && FOverwritePrompt);
    if (!chosen)
        return false;
    FFileName = std::move(*chosen);
    return true;
}

bool TOpenDialog::SetProperty(std::string_view name, const TLayoutValue& value)
{
    // Dialogs keep their defaults; only the position a designer stored for them is accepted.
    if (name == "Left" || name == "Top") {
        AsInt(name, value);
        return true;
    }
    // Of the options, only the overwrite question is taken; the defaults must stand beside it.
    if (name == "Options") {
        if (value.Kind != TLayoutValue::TKind::Set)
            BadValue(name, "a set");
        bool hideReadOnly = false;
        bool enableSizing = false;
        FOverwritePrompt = false;
        for (const auto& item : value.Items) {
            if (item == "ofOverwritePrompt")
                FOverwritePrompt = true;
            else if (item == "ofHideReadOnly")
                hideReadOnly = true;
            else if (item == "ofEnableSizing")
                enableSizing = true;
            else
                BadValue(name, "ofOverwritePrompt, ofHideReadOnly and ofEnableSizing");
        }
        if (!hideReadOnly || !enableSizing)
            BadValue(name, "a set with ofHideReadOnly and ofEnableSizing");
        return true;
    }
    return TCommonDialog::SetProperty(name, value);
}

TModalResult MessageDlg(std::string_view text, TMsgDlgType type, std::span<const TMsgDlgButton> buttons,
                        TModalResult defaultResult)
{
    (void)Application.operator->(); // the box needs the application object
    return backend::RunMessageBox(text, type, buttons, defaultResult);
}

std::string DisplayName(std::string_view fileName)
{
    return backend::DisplayName(fileName);
}
