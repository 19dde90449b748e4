// Loads and saves as both builds make them, through each build's real edit area: what the memo shows, what
// the file holds afterwards, when the memo is told of a change, painting kept off while it changes, and the
// texts the memo cannot hold, over the tables of files in LoadCases.h.
#include "platform/StdCtrls.h"
#include "platform/SysUtils.h"
#include "tests/shared/LoadCases.h"
#include "tests/shared/PerBackend.h"
#include "tests/shared/Scratch.h"
#include "textfile/TextFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// The build's painted memo, counting its changes and noting whether painting was on when they came.
struct TWatchedMemo {
    std::unique_ptr<shared::TPaintedMemo> Painted = shared::PaintedMemo();
    TMemo& Memo = Painted->Memo();
    int Changes = 0;
    bool PaintingWhileChanging = false;

    TWatchedMemo()
    {
        Memo.OnChange = [this](TObject*) {
            ++Changes;
            PaintingWhileChanging = PaintingWhileChanging || Painted->Painting();
        };
    }
    void Reset(const std::string& text)
    {
        ASSERT_TRUE(Memo.SetTextBuf(text));
        Changes = 0;
        PaintingWhileChanging = false;
    }
};

TEST(LoadTextFile, ShowsTheFileAndSavesItBack)
{
    shared::TScratch dir;
    TWatchedMemo w;
    for (const TLoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.Title);
        shared::WriteBytes(dir / "in.txt", c.File);
        w.Reset(c.Before);
        LoadTextFile(&w.Memo, dir / "in.txt");
        EXPECT_EQ(w.Memo.GetText(), c.Shown);
        EXPECT_EQ(w.Changes > 0, c.Changed);
        EXPECT_FALSE(w.PaintingWhileChanging);
        EXPECT_TRUE(w.Painted->Painting());
        SaveTextFile(&w.Memo, dir / "out.txt");
        EXPECT_EQ(shared::ReadBytes(dir / "out.txt"), c.Shown);
    }
}

// A text the memo cannot hold fails, the memo stays as it was and paints again. A file larger than the
// capacity fails before it is read: sparse files of 2 GiB and 4 GiB + 1 are never taken into memory.
TEST(LoadTextFile, RefusesWhatTheMemoCannotHold)
{
    shared::TScratch dir;
    TWatchedMemo w;
    for (const TCapacityCase& c : CapacityCases()) {
        SCOPED_TRACE(c.Title);
        shared::WriteBytes(dir / "big.txt", c.File);
        if (c.Size != 0)
            std::filesystem::resize_file(dir / "big.txt", c.Size);
        w.Memo.SetMaxLength(c.MaxLength);
        w.Reset("kept");
        try {
            LoadTextFile(&w.Memo, dir / "big.txt");
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
        }
        EXPECT_EQ(w.Memo.GetText(), "kept");
        EXPECT_EQ(w.Changes, 0);
        EXPECT_TRUE(w.Painted->Painting());
    }
    w.Memo.SetMaxLength(16);
    shared::WriteBytes(dir / "fits.txt", "1\n2\n3\n4\n5\n6");
    LoadTextFile(&w.Memo, dir / "fits.txt");
    EXPECT_EQ(w.Memo.GetText(), "1\r\n2\r\n3\r\n4\r\n5\r\n6");
}

} // namespace
