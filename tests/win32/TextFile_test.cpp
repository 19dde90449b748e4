// Loading and saving through the real edit class: a file shown up to its first NUL, the modified mark a load
// and a save leave, and every byte but NUL back as it was read in the code page of the run. What the memo
// shows of a load and the capacity refusals, which both builds promise, are in
// tests/shared/TextFile_test.cpp.
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/win32/Window_p.h"
#include "tests/shared/PerBackend.h"
#include "textfile/TextFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

class TFolder {
public:
    TFolder()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        FPath = std::string(temp) + "fayly-text-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(FPath.c_str(), nullptr);
    }
    ~TFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    std::string operator/(const std::string& name) const { return FPath + "\\" + name; }

private:
    std::string FPath;
};

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A memo on a shown form, so painting is really turned off and on; it notes whether painting is on from
// the WM_SETREDRAW messages its window gets (Wine's edit class keeps WS_VISIBLE through them).
struct TShownMemo : shared::TPaintedMemo {
    TForm Form{Application.operator->()};
    TMemo* Shown = new TMemo(&Form);

    TShownMemo()
    {
        Shown->SetParent(&Form);
        Shown->SetBounds({8, 8, 200, 100});
        Form.SetBounds({50, 50, 300, 200});
        Form.Show();
        Current = this;
        FHook = SetWindowsHookExA(WH_CALLWNDPROC, &Watch, nullptr, GetCurrentThreadId());
    }
    ~TShownMemo() override
    {
        UnhookWindowsHookEx(FHook);
        Current = nullptr;
    }
    TShownMemo(const TShownMemo&) = delete;
    TShownMemo& operator=(const TShownMemo&) = delete;

    TMemo& Memo() override { return *Shown; }
    bool Painting() const override { return FRedraw; }

private:
    static LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && Current != nullptr && call->message == WM_SETREDRAW &&
            call->hwnd == WindowOf(Current->Shown))
            Current->FRedraw = call->wParam != FALSE;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline TShownMemo* Current = nullptr;
    HHOOK FHook = nullptr;
    bool FRedraw = true;
};

} // namespace

// What the shared bodies of tests/shared/TextFile_test.cpp take from this build: the memo on a shown form.
std::unique_ptr<shared::TPaintedMemo> shared::PaintedMemo()
{
    return std::make_unique<TShownMemo>();
}

namespace {

TEST(LoadTextFile, ShowsAFileUpToItsFirstNulAndLeavesTheTextUnmodified)
{
    struct TCase {
        const char* Title;
        std::string File, Shown;
        bool HoldsNul;
    };
    const TCase cases[] = {
        {"no NUL", "ab\ncd", "ab\r\ncd", false},
        {"a NUL", "ab\r\n\0cd\0"s, "ab\r\n", true},
        {"a NUL first", "\0ab"s, "", true},
    };
    TFolder dir;
    TShownMemo w;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        Write(dir / "in.txt", c.File);
        // Typed into, then typed into and undone: the file's text already, yet modified.
        for (const bool undone : {false, true}) {
            SCOPED_TRACE(undone ? "typed into and undone" : "typed into");
            SendMessageW(WindowOf(w.Shown), WM_CHAR, L'x', 1);
            if (undone) {
                SendMessageW(WindowOf(w.Shown), EM_UNDO, 0, 0);
                ASSERT_EQ(w.Shown->GetText(), c.Shown);
            }
            ASSERT_TRUE(w.Shown->Modified());
            const TLoadedFile loaded = LoadTextFile(w.Shown, dir / "in.txt");
            EXPECT_EQ(w.Shown->GetText(), c.Shown);
            EXPECT_EQ(loaded.HoldsNul, c.HoldsNul);
            EXPECT_EQ(loaded.CutAtNul, c.HoldsNul);
            EXPECT_EQ(std::optional(loaded.Stamp), FileStamp(dir / "in.txt"));
            EXPECT_FALSE(w.Shown->Modified());
        }
        SendMessageW(WindowOf(w.Shown), WM_CHAR, L'x', 1);
        const std::string typed = w.Shown->GetText();
        const TFileStamp saved = SaveTextFile(w.Shown, dir / "out.txt");
        EXPECT_EQ(Read(dir / "out.txt"), typed);
        EXPECT_EQ(std::optional(saved), FileStamp(dir / "out.txt"));
        EXPECT_FALSE(w.Shown->Modified());
    }
}

// In whatever code page the run has: the suite runs once more under the one Wine gives ru_RU (1251).
TEST(LoadTextFile, EveryByteButNulComesBackAsItWasRead)
{
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    bytes += "\r\r\n\n\r" + bytes;
    const std::string expected = NormalizeLineBreaks(bytes);
    TFolder dir;
    Write(dir / "in.txt", bytes);
    TMemo memo(nullptr);
    LoadTextFile(&memo, dir / "in.txt");
    EXPECT_EQ(memo.GetText(), expected);
    SaveTextFile(&memo, dir / "out.txt");
    EXPECT_EQ(Read(dir / "out.txt"), expected);
}

} // namespace
