// The file dialogs over the system's explorer-style dialogs, in their UTF-16 form (GetOpenFileNameW,
// GetSaveFileNameW): no filter, no default extension, no existence check, one file, the system's own
// overwrite question where the program asks for it. A hook places the dialog once it has set itself up,
// and keeps it open over a name that the code page cannot hold exactly: the ANSI form of the dialog would
// hand back a look-alike of such a name, another file. The question boxes over MessageBoxW, their
// buttons named by the program.
#include "platform/Dialogs.h"

#include "platform/Backend_p.h"
#include "platform/CodePage.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/win32/Window_p.h"

#include <algorithm>
#include <array>
#include <commdlg.h>
#include <cstring>

namespace {

// Characters a name may hold that draw as nothing, or as something other than themselves: the controls,
// the line and paragraph separators and the format characters.
bool Invisible(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || c == 0x61C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void AppendByte(std::wstring& out, unsigned char b)
{
    static constexpr wchar_t Digits[] = L"0123456789ABCDEF";
    out += L"\\x";
    out += Digits[b >> 4];
    out += Digits[b & 0xF];
}

// A box's buttons as the system lays them out, and what each one answers.
struct TBoxLayout {
    UINT Style;
    std::array<int, 3> Ids;
    std::array<TModalResult, 3> Results;
    std::size_t Count;
};

// Yes and Cancel have no box of their own: OK stands for Yes.
constexpr TBoxLayout BoxLayouts[] = {
    {MB_OK, {IDOK}, {mrOk}, 1},
    {MB_OKCANCEL, {IDOK, IDCANCEL}, {mrOk, mrCancel}, 2},
    {MB_OKCANCEL, {IDOK, IDCANCEL}, {mrYes, mrCancel}, 2},
    {MB_YESNO, {IDYES, IDNO}, {mrYes, mrNo}, 2},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, {mrYes, mrNo, mrCancel}, 3},
};

// The layout whose answers are the buttons' answers, in any order; null for none.
const TBoxLayout* LayoutFor(std::span<const TMsgDlgButton> buttons)
{
    for (const TBoxLayout& layout : BoxLayouts) {
        const auto results = std::span(layout.Results).first(layout.Count);
        if (buttons.size() == layout.Count && std::ranges::all_of(buttons, [&](const TMsgDlgButton& b) {
                return std::ranges::find(results, b.Result) != results.end();
            }))
            return &layout;
    }
    return nullptr;
}

// The captions the next box of the thread gets, given to its buttons once it is set up.
struct TRelabel {
    std::array<std::pair<int, std::wstring>, 3> Captions;
    std::size_t Count = 0;
    bool Done = false;
};
thread_local TRelabel* Relabel = nullptr;

LRESULT CALLBACK RelabelHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && Relabel != nullptr && !Relabel->Done) {
        auto* box = reinterpret_cast<HWND>(wParam);
        char name[16] = {};
        GetClassNameA(box, name, sizeof name);
        if (std::strcmp(name, "#32770") == 0) {
            Relabel->Done = true;
            for (std::size_t i = 0; i < Relabel->Count; ++i)
                SetDlgItemTextW(box, Relabel->Captions[i].first, Relabel->Captions[i].second.c_str());
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The hook for the time of one box.
class TRelabelHook {
public:
    explicit TRelabelHook(TRelabel& relabel)
    {
        Relabel = &relabel;
        FHook = SetWindowsHookExW(WH_CBT, &RelabelHook, nullptr, GetCurrentThreadId());
    }
    ~TRelabelHook()
    {
        if (FHook != nullptr)
            UnhookWindowsHookEx(FHook);
        Relabel = nullptr;
    }
    TRelabelHook(const TRelabelHook&) = delete;
    TRelabelHook& operator=(const TRelabelHook&) = delete;

private:
    HHOOK FHook;
};

// Room for a long typed path: the names fayly takes stay below MAX_PATH in the code page (see Refusal).
constexpr std::size_t NameBuffer = 32768;

// What keeps the dialog open over the chosen name, or "" for a name the program can take: one the code
// page holds exactly, short enough for the system's ANSI calls.
std::wstring Refusal(std::wstring_view name)
{
    const std::optional<std::string> ansi = AnsiExactly(name);
    if (ansi && ansi->size() < MAX_PATH)
        return {};
    if (ansi)
        return L"Путь длиннее " + std::to_wstring(MAX_PATH - 1) +
               L" знаков, и файл по нему не открыть. Выберите файл с более коротким путём.";
    std::size_t at = 0;
    std::size_t units = 1;
    for (; at < name.size(); at += units) {
        units = at + 1 < name.size() && IS_HIGH_SURROGATE(name[at]) && IS_LOW_SURROGATE(name[at + 1]) ? 2 : 1;
        if (!AnsiExactly(name.substr(at, units)))
            break;
    }
    const std::wstring shown(name.substr(at, units));
    const std::string codePage = TCodePage::System().Name();
    return L"Знака «" + shown + L"» нет в кодировке " + std::wstring(codePage.begin(), codePage.end()) +
           L", и имени такого файла в ней не записать. Выберите другой файл или переименуйте этот.";
}

// Centred across the monitor of the active form, one third of the way down, the taskbar included; a name
// the program cannot take is said over the dialog, which stays open.
UINT_PTR CALLBACK DialogHook(HWND child, UINT message, WPARAM /*wParam*/, LPARAM lParam)
{
    if (message != WM_NOTIFY)
        return 0;
    const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    if (notify->hdr.code == CDN_FILEOK) {
        const std::wstring refusal = Refusal(notify->lpOFN->lpstrFile);
        if (refusal.empty())
            return 0;
        const std::wstring caption = WideFrom(CP_ACP, Application->Title());
        MessageBoxW(GetParent(child), refusal.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
        SetWindowLongPtrW(child, DWLP_MSGRESULT, 1);
        return 1;
    }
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
                                                  const std::vector<std::string>&, bool overwritePrompt)
{
    HWND owner = ApplicationWindow();
    const TModalState modal;
    HWND form = modal.ActiveForm() != nullptr ? modal.ActiveForm() : WindowOf(Application->MainForm());
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoA(MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST), &monitor);

    std::wstring name = WideFrom(CP_ACP, fileName);
    name.resize(NameBuffer, L'\0');
    name.back() = L'\0';
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(NameBuffer);
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                (save && overwritePrompt ? OFN_OVERWRITEPROMPT : 0);
    ofn.lpfnHook = &DialogHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(&monitor.rcMonitor);
    const BOOL confirmed = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!confirmed)
        return std::nullopt;
    name.resize(wcsnlen(name.c_str(), NameBuffer));
    // The hook let only a name through that the code page holds exactly.
    return AnsiExactly(name).value_or(std::string());
}

// Owned by the form that stands for the application, which the box is modal over with all the others.
TModalResult backend::RunMessageBox(std::string_view text, TMsgDlgType type,
                                    std::span<const TMsgDlgButton> buttons, TModalResult defaultResult)
{
    const TBoxLayout* layout = LayoutFor(buttons);
    if (layout == nullptr)
        throw EInvalidOperation("No message box has these buttons");
    TRelabel relabel;
    UINT flags = layout->Style;
    for (std::size_t i = 0; i < layout->Count; ++i) {
        const auto button = std::ranges::find(buttons, layout->Results[i], &TMsgDlgButton::Result);
        relabel.Captions[relabel.Count++] = {layout->Ids[i], WideFrom(CP_UTF8, button->Caption)};
        if (layout->Results[i] == defaultResult)
            flags |= i == 0 ? MB_DEFBUTTON1 : i == 1 ? MB_DEFBUTTON2 : MB_DEFBUTTON3;
    }
    flags |= type == TMsgDlgType::mtWarning       ? MB_ICONWARNING
             : type == TMsgDlgType::mtInformation ? MB_ICONINFORMATION
                                                  : MB_ICONQUESTION;
    const std::wstring wideText = WideFrom(CP_UTF8, text);
    const std::wstring caption = WideFrom(CP_ACP, Application->Title());
    ReleaseMouse();
    int answer = 0;
    {
        const TModalState modal;
        HWND owner = modal.ActiveForm() != nullptr ? modal.ActiveForm() : ApplicationWindow();
        const TRelabelHook hook(relabel);
        answer = MessageBoxW(owner, wideText.c_str(), caption.c_str(), flags);
    }
    for (std::size_t i = 0; i < layout->Count; ++i)
        if (layout->Ids[i] == answer)
            return layout->Results[i];
    return mrCancel;
}

// Character by character of the code page: what decodes to a visible character shows as itself, every
// other byte as \xHH.
std::string backend::DisplayName(std::string_view fileName)
{
    const TCodePage& cp = TCodePage::System();
    std::wstring shown;
    for (std::size_t pos = 0; pos < fileName.size();) {
        const std::size_t length = cp.CharLength(fileName, pos);
        wchar_t c[2] = {};
        const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, fileName.data() + pos,
                                              static_cast<int>(length), c, 2);
        if (units == 2 || (units == 1 && !Invisible(c[0])))
            shown.append(c, static_cast<std::size_t>(units));
        else
            for (std::size_t i = pos; i < pos + length; ++i)
                AppendByte(shown, static_cast<unsigned char>(fileName[i]));
        pos += length;
    }
    return NarrowFrom(CP_UTF8, shown);
}
