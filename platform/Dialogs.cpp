// TOpenDialog and TSaveDialog: what a run of the dialog starts with and gives back, the stored-layout
// properties, and the place of a file dialog on its monitor, over the native calls of Backend_p.h.
#include "platform/Dialogs.h"

#include "platform/Backend_p.h"
#include "platform/Forms.h"
#include "platform/Properties_p.h"

TBounds PlaceDialog(const TBounds& monitor, int width, int height)
{
    return {monitor.Left + (monitor.Width - width) / 2, monitor.Top + (monitor.Height - height) / 3, width,
            height};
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
    std::optional<std::string> chosen = backend::RunFileDialog(IsSaveDialog(), FFileName, related);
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
    return TCommonDialog::SetProperty(name, value);
}
