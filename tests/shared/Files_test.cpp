// The safe save as both builds make it: a save that is not committed changes nothing, a file with a second
// name is rewritten in place through either name, so that the names stay one file, and the stamp a save
// gives is the saved file's.
#include "platform/Files.h"
#include "tests/shared/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace {

TEST(SafeSave, WithoutCommitLeavesEverythingAsItWas)
{
    shared::TScratch dir;
    shared::WriteBytes(dir / "old.txt", "old text");
    const auto before = shared::Snapshot(dir.Path());
    const struct {
        const char* Name;
        bool Write;
    } cases[] = {{"old.txt", false}, {"old.txt", true}, {"new.txt", false}, {"new.txt", true}};
    for (const auto& c : cases) {
        {
            TSafeSave save(dir / c.Name);
            if (c.Write)
                save.Write("replacement");
        }
        EXPECT_EQ(shared::Snapshot(dir.Path()), before) << c.Name << (c.Write ? " written" : "");
    }
}

// Each text in one slice and in slices of three bytes, as a caller that encodes as it goes writes it, longer
// and shorter than what the file held. A rewrite that is abandoned puts the old text back.
TEST(SafeSave, HardLinksStayOneFile)
{
    shared::TScratch dir;
    const std::string a = dir / "a.txt";
    const std::string b = dir / "b.txt";
    shared::WriteBytes(a, "the old text of medium length");
    std::filesystem::create_hard_link(a, b);
    const std::optional<TFileStamp> first = FileStamp(a);
    ASSERT_TRUE(first);
    for (const std::string& name : {a, b})
        for (const std::size_t slice : {std::size_t{0}, std::size_t{3}})
            for (const std::string_view text :
                 {"a longer text than the old text of medium length\r\n", "short", ""}) {
                SCOPED_TRACE(name + ", slices of " + std::to_string(slice) + ": " + std::string(text));
                TSafeSave save(name);
                EXPECT_TRUE(save.InPlace());
                const std::size_t step = slice != 0 ? slice : text.size();
                for (std::size_t at = 0; at < text.size(); at += step)
                    save.Write(text.substr(at, step));
                save.Commit();
                EXPECT_EQ(shared::ReadBytes(a), text);
                EXPECT_EQ(shared::ReadBytes(b), text) << "the link was split";
                EXPECT_EQ(FileStamp(a)->Index, first->Index);
                EXPECT_EQ(FileStamp(b)->Index, first->Index);
            }
    const std::map<std::string, std::string> both = {{"a.txt", ""}, {"b.txt", ""}};
    EXPECT_EQ(shared::Snapshot(dir.Path()), both);
    {
        TSafeSave save(b);
        save.Write("the last text");
        save.Commit();
    }
    {
        TSafeSave save(b);
        save.Write("abandoned, longer than what the file holds");
    }
    EXPECT_EQ(shared::ReadBytes(a), "the last text") << "an abandoned rewrite puts the old text back";
    EXPECT_EQ(shared::Snapshot(dir.Path()).size(), 2u);
}

// The stamp a save gives is the saved file's own, on both paths: it equals what the name shows right after,
// and a replace by another program right after the save shows as another stamp.
TEST(SafeSave, StampIsTheSavedFilesOwn)
{
    shared::TScratch dir;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "replacing");
        const std::string file = dir / (linked ? "linked.txt" : "plain.txt");
        shared::WriteBytes(file, "old text");
        if (linked)
            std::filesystem::create_hard_link(file, dir / "second link");
        TSafeSave save(file);
        EXPECT_EQ(save.InPlace(), linked);
        save.Write("new text");
        save.Commit();
        EXPECT_EQ(FileStamp(file), save.Stamp());
        shared::WriteBytes(dir / "theirs", "new text");
        std::filesystem::rename(dir / "theirs", file);
        EXPECT_NE(FileStamp(file), save.Stamp());
    }
}

} // namespace
