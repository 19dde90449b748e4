/*
 * Derives a dialog's position from the monitor's spare space: 900 high less 300 puts it 200 down.
 */
#include "platform/Dialogs.h"

TBounds PlaceDialog(const TBounds& monitor, int width, int height)
{
    return {monitor.Left + (monitor.Width - width) / 2, monitor.Top + (monitor.Height - height) / 3, width,
            height};
}
