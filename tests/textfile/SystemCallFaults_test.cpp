// Loads and saves whose system calls fail at an exact moment, run again in this test binary under
// libfiu's POSIX wrappers: every moment of a save on both of its paths, a folder that cannot be synced
// after the rename, a rewrite in place that cannot be undone, and a file that changes while it is read.
#include "tests/support/Reasons.h"
#include "tests/textfile/FaultScene.h"

#include <fstream>

namespace {

using namespace faults;

std::vector<TFaultCase> InjectedCases()
{
    using O = TOperation;
    using P = TPrivilege;
    // The message names the system's reason.
    auto writeError = [](int error) {
        const std::map<int, std::string> reasons = {{ENOSPC, "No space left on device."},
                                                    {EIO, "Input/output error."},
                                                    {EDQUOT, "Disk quota exceeded."},
                                                    {EROFS, "Read-only file system."}};
        return "EWriteError: Stream write error. " + reasons.at(error);
    };
    std::vector<TFaultCase> cases = {
        {"LoadReadFails",
         O::Load,
         P::Root,
         [](TScene& t) { return t.File("f.txt"); },
         {"posix/io/rw/pread", EIO},
         "EReadError: Stream read error."},
    };
    // Every moment of a save that can fail, on both of its paths.
    const struct {
        const char* Title;
        TInjection Injection;
    } moments[] = {
        {"NoSpaceAtFirstByte", {"posix/io/rw/pwrite", ENOSPC}},
        {"IoErrorAtFirstByte", {"posix/io/rw/pwrite", EIO}},
        {"NoSpaceMidway", {"posix/io/rw/pwrite", ENOSPC, 2, 1}},
        {"IoErrorMidway", {"posix/io/rw/pwrite", EIO, 2, 1}},
        {"QuotaMidway", {"posix/io/rw/pwrite", EDQUOT, 2, 1}},
        {"ReadOnlyFileSystemAtFsync", {"posix/io/sync/fsync", EROFS}},
        {"NoSpaceAtFsync", {"posix/io/sync/fsync", ENOSPC}},
        {"IoErrorAtFsync", {"posix/io/sync/fsync", EIO}},
        {"IoErrorAtTruncate", {"posix/io/rw/ftruncate", EIO}},
    };
    for (const auto& m : moments) {
        if (std::string_view(m.Injection.Point) != "posix/io/rw/ftruncate") // a replacement never truncates
            cases.push_back({std::string("Save") + m.Title + "Replacing", O::Save, P::Root,
                             [](TScene& t) { return t.File("f.txt"); }, m.Injection,
                             writeError(m.Injection.Error)});
        cases.push_back({std::string("Save") + m.Title + "InPlace", O::Save, P::Root,
                         [](TScene& t) { return t.HardLinked(); }, m.Injection,
                         writeError(m.Injection.Error)});
    }
    // In place, the first write and sync are the backup copy's: these fail in the rewrite itself, which
    // is then undone from memory, and the backup goes again.
    cases.push_back({"SaveIoErrorInTheRewriteInPlace", O::Save, P::Root,
                     [](TScene& t) { return t.HardLinked(); }, TInjection{"posix/io/rw/pwrite", EIO, 3, 2},
                     writeError(EIO)});
    cases.push_back({"SaveIoErrorAtTheFilesFsyncInPlace", O::Save, P::Root,
                     [](TScene& t) { return t.HardLinked(); }, TInjection{"posix/io/sync/fsync", EIO, 3},
                     writeError(EIO)});
    return cases;
}

class SystemCallFault : public testing::TestWithParam<TFaultCase>, public TScene {};

TEST_P(SystemCallFault, ShowsTheMessageAndKeepsEverything)
{
    ExpectTheMessageAndNothingChanged(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Injected, SystemCallFault, testing::ValuesIn(InjectedCases()),
                         [](const testing::TestParamInfo<TFaultCase>& param) { return param.param.Title; });

// The folder cannot be synced once the new file is renamed into place: the text is saved, and the
// failure is still shown, since it may not be on disk; it does not claim the old file was kept.
TEST(FaultSave, FolderSyncFailsAfterTheRename)
{
    if (!InFiuChild()) {
        RunUnderFiu();
        return;
    }
    ASSERT_TRUE(FiuIsActive());
    TTempDir dir;
    WriteFileBytes(dir / "f.txt", "old text\n");
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(NewText));
    TCMessages english;
    {
        TArmed armed({"posix/io/sync/fsync", EIO, 2});
        try {
            SaveTextFile(&memo, (dir / "f.txt").string());
            ADD_FAILURE() << "no failure shown";
        } catch (const EWriteError& e) {
            EXPECT_EQ(FailureText(e.Message()), "File \"" + (dir / "f.txt").string() +
                                                    "\" holds the new text, but it may not be on disk yet. "
                                                    "Input/output error.");
        }
        EXPECT_EQ(Injection.Calls, 2);
    }
    EXPECT_EQ(FolderSnapshot(dir.Path()), (std::map<std::string, std::string>{{"f.txt", NewText}}));
}

// A rewrite in place that fails and cannot be undone either (every truncation fails): the file is torn,
// the old text stays whole in the backup copy beside it, and the message says where. The next save is
// refused while that copy may hold the only whole old text.
TEST(FaultSave, RewriteInPlaceThatCannotBeUndoneKeepsTheBackup)
{
    if (!InFiuChild()) {
        RunUnderFiu();
        return;
    }
    ASSERT_TRUE(FiuIsActive());
    TTempDir dir;
    const fs::path file = dir / "f.txt";
    const fs::path backup = dir / "f.txt.fayly-backup";
    WriteFileBytes(file, "old text\n");
    fs::create_hard_link(file, dir / "g.txt");
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(NewText));
    TCMessages english;
    {
        TArmed armed({"posix/io/rw/ftruncate", EIO, 1, 0, true});
        try {
            SaveTextFile(&memo, file.string());
            ADD_FAILURE() << "no failure shown";
        } catch (const EWriteError& e) {
            EXPECT_EQ(FailureText(e.Message()),
                      "Stream write error. Input/output error. The old text is kept in \"" + backup.string() +
                          "\"");
        }
        EXPECT_GE(Injection.Calls, 2) << "the rewrite was not undone";
    }
    EXPECT_EQ(ReadFileBytes(backup), "old text\n");
    const std::string torn = ReadFileBytes(file);
    EXPECT_NE(torn, "old text\n");
    EXPECT_NE(torn, NewText);
    try {
        SaveTextFile(&memo, file.string());
        ADD_FAILURE() << "saved over the torn file";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), testsupport::BackupLeftMessage(file, backup));
    }
    EXPECT_EQ(ReadFileBytes(backup), "old text\n");
    EXPECT_EQ(ReadFileBytes(file), torn);
}

// A rewrite in place reads the old text first, under its lock; a program that takes no lock shrinks the
// file meanwhile. The save is refused before any byte is written, saying so, and leaves nothing beside it.
std::string ShrunkFile;

void ShrinkTheFile(int call)
{
    if (call == 1 && truncate(ShrunkFile.c_str(), 3) != 0)
        ADD_FAILURE() << "truncate failed";
}

TEST(FaultSave, FileThatShrinksWhileItsOldTextIsReadInPlace)
{
    if (!InFiuChild()) {
        RunUnderFiu();
        return;
    }
    ASSERT_TRUE(FiuIsActive());
    TTempDir dir;
    ShrunkFile = (dir / "f.txt").string();
    WriteFileBytes(ShrunkFile, "old text\n");
    fs::create_hard_link(ShrunkFile, dir / "g.txt");
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(NewText));
    {
        TArmed armed({"posix/io/rw/pread", 0, 0}, ShrinkTheFile);
        try {
            SaveTextFile(&memo, ShrunkFile);
            ADD_FAILURE() << "saved";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(),
                      "Cannot create file \"" + ShrunkFile + "\". " + testsupport::ChangedWhileReadText);
        }
        EXPECT_GE(Injection.Calls, 1);
    }
    EXPECT_EQ(FolderSnapshot(dir.Path()),
              (std::map<std::string, std::string>{{"f.txt", "old"}, {"g.txt", "old"}}));
}

// The file changes under the reader: before its first read or in the middle of it (the first read cut
// short). The memo gets a prefix of what the file held, never more than its size at the open, never
// bytes that were not in it.
struct TChangeCase {
    const char* Title;
    int Call; // the read before which the file changes
    bool Grow;
};

std::string ChangedFile; // the file the callback changes
bool ChangeGrows = false;
int ChangeAtCall = 1;

void ChangeTheFile(int call)
{
    if (call != ChangeAtCall)
        return;
    if (ChangeGrows) {
        std::ofstream(ChangedFile, std::ios::binary | std::ios::app) << std::string(5000, 'g');
    } else if (truncate(ChangedFile.c_str(), call == 1 ? 12000 : 0) != 0) {
        ADD_FAILURE() << "truncate failed";
    }
}

class ChangedWhileRead : public testing::TestWithParam<TChangeCase> {};

TEST_P(ChangedWhileRead, GivesAPrefixOfTheFile)
{
    const TChangeCase& c = GetParam();
    if (!InFiuChild()) {
        RunUnderFiu();
        return;
    }
    ASSERT_TRUE(FiuIsActive());
    TTempDir dir;
    const std::string original = Lines(std::size_t{200} * 1024, "\n"); // 12-byte lines
    ChangedFile = (dir / "f.txt").string();
    ChangeGrows = c.Grow;
    ChangeAtCall = c.Call;
    WriteFileBytes(ChangedFile, original);
    TMemo memo(nullptr);
    {
        TArmed armed({"posix/io/rw/pread", 0, 0, c.Call == 2 ? 1 : 0}, ChangeTheFile);
        alarm(30);
        LoadTextFile(&memo, ChangedFile);
        alarm(0);
        EXPECT_GE(Injection.Calls, c.Call) << "the file did not change during the load";
    }
    std::string shown = memo.GetText();
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;)
        shown.replace(at, 2, "\n");
    if (c.Grow)
        EXPECT_EQ(shown, original) << "exactly the size seen at the open";
    else if (c.Call == 1)
        EXPECT_EQ(shown, original.substr(0, 12000));
    else {
        EXPECT_LT(shown.size(), original.size());
        EXPECT_EQ(shown, original.substr(0, shown.size()));
    }
    SaveTextFile(&memo, ChangedFile);
    EXPECT_EQ(ReadFileBytes(ChangedFile), memo.GetText());
}

INSTANTIATE_TEST_SUITE_P(Load, ChangedWhileRead,
                         testing::Values(TChangeCase{"ShrinksBeforeTheRead", 1, false},
                                         TChangeCase{"GrowsBeforeTheRead", 1, true},
                                         TChangeCase{"ShrinksMidway", 2, false},
                                         TChangeCase{"GrowsMidway", 2, true}),
                         [](const testing::TestParamInfo<TChangeCase>& param) { return param.param.Title; });

} // namespace
