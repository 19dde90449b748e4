// TOpenDialog's stored-layout properties and the place of a file dialog on its monitor.
#include "platform/Dialogs.h"

#include "platform/Properties_p.h"

TBounds PlaceDialog(const TBounds& monitor, int width, int height)
{
    return {monitor.Left + (monitor.Width - width) / 2, monitor.Top + (monitor.Height - height) / 3, width,
            height};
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
