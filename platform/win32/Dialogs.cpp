// The file dialogs over the system's explorer-style dialogs (GetOpenFileNameA,
// GetSaveFileNameA): no filter, no default extension, no existence check, no overwrite question, one
// file, a name buffer of 260 characters. A hook places the dialog once it has set itself up.
#include "platform/Dialogs.h"

#include "platform/Backend_p.h"
#include "platform/Forms.h"
#include "platform/win32/Window_p.h"

#include <algorithm>
#include <commdlg.h>
#include <cstring>

namespace {

constexpr std::size_t NameBuffer = 260;

// Centred across the monitor of the active form, one third of the way down, the taskbar included.
UINT_PTR CALLBACK PlaceHook(HWND child, UINT message, WPARAM /*wParam*/, LPARAM lParam)
{
    if (message != WM_NOTIFY)
        return 0;
    const auto* notify = reinterpret_cast<const OFNOTIFYA*>(lParam);
    if (notify->hdr.code != CDN_INITDONE)
        return 0;
    Dispatch([&] {
        const auto* monitor = reinterpret_cast<const RECT*>(notify->lpOFN->lCustData);
        HWND dialog = GetParent(child);
        RECT r{};
        GetWindowRect(dialog, &r);
        const TBounds place = PlaceDialog(
            {monitor->left, monitor->top, monitor->right - monitor->left, monitor->bottom - monitor->top},
            r.right - r.left, r.bottom - r.top);
        SetWindowPos(dialog, nullptr, place.Left, place.Top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    return 0;
}

} // namespace

std::optional<std::string> backend::RunFileDialog(bool save, const std::string& fileName,
                                                  const std::vector<std::string>&)
{
    HWND owner = ApplicationWindow();
    const TModalState modal;
    HWND form = modal.ActiveForm() != nullptr ? modal.ActiveForm() : WindowOf(Application->MainForm());
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoA(MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST), &monitor);

    char name[NameBuffer] = {};
    std::memcpy(name, fileName.data(), std::min(fileName.size(), NameBuffer - 1));
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = name;
    ofn.nMaxFile = NameBuffer;
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    ofn.lpfnHook = &PlaceHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(&monitor.rcMonitor);
    const BOOL confirmed = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!confirmed)
        return std::nullopt;
    return std::string(name, strnlen(name, NameBuffer));
}
