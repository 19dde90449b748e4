// Loading and saving through the real edit class: what the memo shows, what the file holds afterwards,
// the capacity refusals, and every byte but NUL back as it was read in the code page of the run.
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/win32/Window_p.h"
#include "tests/textfile/LoadCases.h"
#include "textfile/TextFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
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

// A memo on a shown form, so painting is really turned off and on; it counts its changes and notes
// whether painting was on when they came, from the WM_SETREDRAW messages its window gets (Wine's edit
// class keeps WS_VISIBLE through them).
struct TShownMemo {
    TForm Form{Application.operator->()};
    TMemo* Memo = new TMemo(&Form);
    int Changes = 0;
    bool PaintingWhileChanging = false;

    TShownMemo()
    {
        Memo->SetParent(&Form);
        Memo->SetBounds({8, 8, 200, 100});
        Form.SetBounds({50, 50, 300, 200});
        Form.Show();
        Memo->OnChange = [this](TObject*) {
            ++Changes;
            PaintingWhileChanging = PaintingWhileChanging || Painting();
        };
        Current = this;
        FHook = SetWindowsHookExA(WH_CALLWNDPROC, &Watch, nullptr, GetCurrentThreadId());
    }
    ~TShownMemo()
    {
        UnhookWindowsHookEx(FHook);
        Current = nullptr;
    }
    TShownMemo(const TShownMemo&) = delete;
    TShownMemo& operator=(const TShownMemo&) = delete;

    bool Painting() const { return FRedraw; }
    void Reset(const std::string& text)
    {
        Memo->SetTextBuf(text);
        Changes = 0;
        PaintingWhileChanging = false;
    }

private:
    static LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && Current != nullptr && call->message == WM_SETREDRAW &&
            call->hwnd == WindowOf(Current->Memo))
            Current->FRedraw = call->wParam != FALSE;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline TShownMemo* Current = nullptr;
    HHOOK FHook = nullptr;
    bool FRedraw = true;
};

TEST(LoadTextFile, ShowsTheFileAndSavesItBack)
{
    TFolder dir;
    TShownMemo w;
    for (const TLoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.Title);
        Write(dir / "in.txt", c.File);
        w.Reset(c.Before);
        LoadTextFile(w.Memo, dir / "in.txt");
        EXPECT_EQ(w.Memo->GetText(), c.Shown);
        EXPECT_EQ(w.Changes > 0, c.Changed);
        EXPECT_FALSE(w.PaintingWhileChanging);
        EXPECT_TRUE(w.Painting());
        SaveTextFile(w.Memo, dir / "out.txt");
        EXPECT_EQ(Read(dir / "out.txt"), c.Shown);
    }
}

// A text the memo cannot hold fails and leaves the memo as it was, painting again; a file larger than
// the capacity fails before it is read, so a sparse 4 GiB file is never taken into memory.
TEST(LoadTextFile, RefusesWhatTheMemoCannotHold)
{
    TFolder dir;
    TShownMemo w;
    for (const TCapacityCase& c : CapacityCases()) {
        SCOPED_TRACE(c.Title);
        Write(dir / "big.txt", c.File);
        if (c.Size != 0)
            std::filesystem::resize_file(dir / "big.txt", c.Size);
        w.Memo->SetMaxLength(c.MaxLength);
        w.Reset("kept");
        try {
            LoadTextFile(w.Memo, dir / "big.txt");
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
        }
        EXPECT_EQ(w.Memo->GetText(), "kept");
        EXPECT_EQ(w.Changes, 0);
        EXPECT_TRUE(w.Painting());
    }
}

// The EDIT class ends a text at a NUL: a file that holds one is shown up to it, and the load says so. A load
// or a save leaves the text unmodified, also a load of the text the memo holds already.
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
            SendMessageW(WindowOf(w.Memo), WM_CHAR, L'x', 1);
            if (undone) {
                SendMessageW(WindowOf(w.Memo), EM_UNDO, 0, 0);
                ASSERT_EQ(w.Memo->GetText(), c.Shown);
            }
            ASSERT_TRUE(w.Memo->Modified());
            const TLoadedFile loaded = LoadTextFile(w.Memo, dir / "in.txt");
            EXPECT_EQ(w.Memo->GetText(), c.Shown);
            EXPECT_EQ(loaded.HoldsNul, c.HoldsNul);
            EXPECT_EQ(loaded.CutAtNul, c.HoldsNul);
            EXPECT_EQ(std::optional(loaded.Stamp), FileStamp(dir / "in.txt"));
            EXPECT_FALSE(w.Memo->Modified());
        }
        SendMessageW(WindowOf(w.Memo), WM_CHAR, L'x', 1);
        const std::string typed = w.Memo->GetText();
        const TFileStamp saved = SaveTextFile(w.Memo, dir / "out.txt");
        EXPECT_EQ(Read(dir / "out.txt"), typed);
        EXPECT_EQ(std::optional(saved), FileStamp(dir / "out.txt"));
        EXPECT_FALSE(w.Memo->Modified());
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
