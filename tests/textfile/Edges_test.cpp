// Loads and saves that fail from causes at the system's edges, beyond the everyday ones of
// TextFileFailures_test: endless devices and a FIFO, root without the capabilities that override
// permissions, names at the system's limits, a file replaced or gone between Open and Save, a full file
// system; and saves that succeed at those edges, keeping the file's mode, owner and ACL.
#include "tests/textfile/FaultScene.h"

#include <sys/xattr.h>

namespace {

using namespace faults;

// Each Setup is a lambda without captures, stored as a plain function pointer, and runs only when
// its test does, so building the table touches no files. The empty braces are a TInjection without
// a Point: these cases run in this process, not again under libfiu. The WithoutDac rows need that
// privilege because root otherwise passes over the mode bits.
std::vector<TFaultCase> FailureCases()
{
    using O = TOperation;
    using P = TPrivilege;
    // ExpectTheMessageAndNothingChanged puts the target's full path in place of "%s". For
    // LoadZeroDevice that gives the class name, then the path ending in "/zero", then the reason.
    // The reasons are wrapped in std::string because two character pointers cannot be added.
    constexpr const char* CannotOpen = "EFOpenError: Cannot open file \"%s\". ";
    constexpr const char* CannotCreate = "EFCreateError: Cannot create file \"%s\". ";
    // This message has no "%s", so it is compared as it stands, without a path.
    const std::string writeError = "EWriteError: Stream write error. No space left on device.";
    std::vector<TFaultCase> cases = {
        {"LoadZeroDevice",
         O::Load,
         P::Root,
         [](TScene& t) { return t.Device("zero", 1, 5); },
         {},
         CannotOpen + std::string("Это не обычный файл, а канал, сокет или устройство.")},
        {"LoadRandomDevice",
         O::Load,
         P::Root,
         [](TScene& t) { return t.Device("urandom", 1, 9); },
         {},
         CannotOpen + std::string("Это не обычный файл, а канал, сокет или устройство.")},
        {"LoadFifoWithAWriter",
         O::Load,
         P::Root,
         [](TScene& t) { return t.FifoWithAWriter(); },
         {},
         CannotOpen + std::string("Это не обычный файл, а канал, сокет или устройство.")},
        {"LoadWithoutReadPermission",
         O::Load,
         P::WithoutDac,
         [](TScene& t) { return t.File("secret.txt", 0); },
         {},
         CannotOpen + std::string("Permission denied.")},
        {"LoadNameLongerThanNameMax",
         O::Load,
         P::Root,
         [](TScene& t) { return t.LongName(NAME_MAX + 1); },
         {},
         CannotOpen + std::string("File name too long.")},
        {"LoadPathOfPathMax",
         O::Load,
         P::Root,
         [](TScene& t) { return t.PathOfLength(PATH_MAX); },
         {},
         CannotOpen + std::string("File name too long.")},
        {"SaveReadOnlyFile",
         O::Save,
         P::WithoutDac,
         [](TScene& t) { return t.File("ro.txt", 0444); },
         {},
         CannotCreate + std::string("Permission denied.")},
        {"SaveNewFileInReadOnlyFolder",
         O::Save,
         P::WithoutDac,
         [](TScene& t) {
             // Only the folder is made; new.txt is merely named. The refusal therefore comes from
             // the folder's missing write bit, not from the mode of a file.
             fs::create_directory(t.Dir / "ro");
             fs::permissions(t.Dir / "ro", fs::perms(0555));
             return t.At(t.Dir / "ro/new.txt");
         },
         {},
         CannotCreate + std::string("Permission denied.")},
        {"SaveNameLongerThanNameMax",
         O::Save,
         P::Root,
         [](TScene& t) { return t.LongName(NAME_MAX + 1); },
         {},
         CannotCreate + std::string("File name too long.")},
        {"SavePathOfPathMax",
         O::Save,
         P::Root,
         [](TScene& t) { return t.PathOfLength(PATH_MAX); },
         {},
         CannotCreate + std::string("File name too long.")},
        {"SaveFileReplacedByAFolderAfterOpen",
         O::Save,
         P::Root,
         [](TScene& t) { return t.OpenedThen(true); },
         {},
         CannotCreate + std::string("Is a directory.")},
        {"SaveFolderRemovedAfterOpen",
         O::Save,
         P::Root,
         [](TScene& t) { return t.OpenedThen(false); },
         {},
         CannotCreate + std::string("No such file or directory.")},
        {"SaveFullTmpfsReplacing",
         O::Save,
         P::Root,
         [](TScene& t) { return t.FullFileSystem(false); },
         {},
         writeError},
        {"SaveFullTmpfsInPlace",
         O::Save,
         P::Root,
         [](TScene& t) { return t.FullFileSystem(true); },
         {},
         writeError},
    };
    return cases;
}

// gtest builds one fixture object for each case, so inheriting TScene gives every case its own
// folder and memo.
class EdgeFailure : public testing::TestWithParam<TFaultCase>, public TScene {};

TEST_P(EdgeFailure, ShowsTheMessageAndKeepsEverything)
{
    ExpectTheMessageAndNothingChanged(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Causes, EdgeFailure, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<TFaultCase>& param) { return param.param.Title; });

// Saves that succeed at the edges: the longest name and path, a file deleted after it was opened, and
// files of another user or with set-id bits and an ACL saved by the unprivileged user; mode, owner,
// group and ACL as before, no temporary file left.
struct TEdgeTarget {
    // With AsNobody the save runs in a forked child as the unprivileged user; otherwise it runs in
    // the test process itself.
    fs::path Path;
    bool AsNobody = false;
    std::string Skip;
};

// The raw attribute bytes are enough, since the test only compares them before and after. A file
// without an access ACL gives "(none)", so an ACL that appears or vanishes shows up as a
// difference too.
std::string Acl(const fs::path& p)
{
    char value[512];
    const ssize_t n = lgetxattr(p.c_str(), "system.posix_acl_access", value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

struct TEdgeCase {
    const char* Title;
    TEdgeTarget (*Setup)(TScene& t);
};

class SavedAtTheEdge : public testing::TestWithParam<TEdgeCase> {};

TEST_P(SavedAtTheEdge, HoldsTheTextAndKeepsTheFilesMetadata)
{
    TScene t;
    const TEdgeTarget target = GetParam().Setup(t);
    if (!target.Skip.empty())
        GTEST_SKIP() << target.Skip;
    if (target.AsNobody && !testsupport::IsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    // The text goes in after Setup, because FileDeletedAfterOpen loads "opened\n" into this same
    // memo and would overwrite it.
    ASSERT_TRUE(t.Memo.SetTextBuf(NewText));
    struct stat before {};
    // Read after Setup, so whatever setfacl did to the mode bits is part of the baseline. Where
    // the target does not exist yet, as with the longest name, there is no metadata to compare and
    // only the content and leftovers are checked.
    const bool existed = lstat(target.Path.c_str(), &before) == 0;
    const std::string aclBefore = Acl(target.Path);

    // The outcome is returned as a string because RunAsNobody can pass only text back from its
    // child through a pipe.
    auto save = [&]() -> std::string {
        try {
            SaveTextFile(&t.Memo, target.Path.string());
            return "saved";
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + e.Message();
        }
    };
    // The child saves its own forked copy of the memo and drops its ids for good, while this
    // process stays root for the checks below. A crash or a failed drop of privileges returns
    // another text than "saved" and fails here.
    EXPECT_EQ(target.AsNobody ? testsupport::RunAsNobody(save) : save(), "saved");

    // Comparing inside EXPECT_TRUE keeps two texts of some 64 KiB out of the failure report.
    EXPECT_TRUE(ReadFileBytes(target.Path) == NewText);
    struct stat after {};
    ASSERT_EQ(lstat(target.Path.c_str(), &after), 0);
    if (existed) {
        // st_mode holds the file type and the set-id bits besides the permissions, so losing any
        // of them fails here.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(Acl(target.Path), aclBefore);
    }
    for (const auto& [name, bytes] : FolderSnapshot(target.Path.parent_path()))
        EXPECT_FALSE(name.starts_with(".fayly-save-")) << "left behind: " << name;
}

// Builds a file that nobody can write, in a folder nobody owns. With owner 0 the access comes only
// through the group; a replacement file created by nobody would belong to nobody, so the owner
// check tells it from the original.
TEdgeTarget OwnedForNobody(TScene& t, const char* name, uid_t owner, mode_t mode, bool acl)
{
    // mkdtemp creates the folder with mode 0700; without this the unprivileged child could not
    // reach anything inside it.
    fs::permissions(t.Dir.Path(), fs::perms(0755));
    fs::create_directory(t.Dir / "nobodys");
    EXPECT_EQ(chown((t.Dir / "nobodys").c_str(), testsupport::NobodyUid, testsupport::NobodyGid), 0);
    const fs::path p = t.Dir / "nobodys" / name;
    WriteFileBytes(p, "old text\n");
    EXPECT_EQ(chown(p.c_str(), owner, testsupport::NobodyGid), 0);
    // The mode is set after the owner because chown can clear the set-id bits, which 06770 is
    // there to test.
    EXPECT_EQ(chmod(p.c_str(), mode), 0);
    // The numeric user 12345 needs no account on the machine. A setfacl that is not installed also
    // ends with a non-zero result, so the case is then skipped rather than failed.
    if (acl && testsupport::RunProgram("setfacl", {"-m", "u:12345:rw,g::rw", p.string()},
                                       testsupport::EnvironmentWith({}), true) != 0)
        return {p, true, "setfacl could not set an ACL here"};
    return {p, true, {}};
}

TEdgeTarget Plain(const fs::path& p)
{
    return {p, false, {}};
}

// The first two rows sit one step inside the limits that the failure table exceeds: NAME_MAX
// against NAME_MAX + 1, and PATH_MAX - 1 against PATH_MAX.
const TEdgeCase EdgeCases[] = {
    {"NameOfNameMax", [](TScene& t) { return Plain(t.LongName(NAME_MAX).Name); }},
    {"PathOfPathMaxLessOne", [](TScene& t) { return Plain(t.PathOfLength(PATH_MAX - 1).Name); }},
    {"FileDeletedAfterOpen",
     [](TScene& t) {
         // The memo has opened the file, but only the file is removed and its folder stays, so the
         // save can create it again. SaveFolderRemovedAfterOpen is the counterpart that must fail.
         WriteFileBytes(t.Dir / "gone.txt", "opened\n");
         LoadTextFile(&t.Memo, (t.Dir / "gone.txt").string());
         fs::remove(t.Dir / "gone.txt");
         return Plain(t.Dir / "gone.txt");
     }},
    {"OtherUsersGroupWritableFile",
     [](TScene& t) { return OwnedForNobody(t, "shared.txt", 0, 0664, false); }},
    {"OwnFileWithSetIdBitsAndAnAcl",
     [](TScene& t) { return OwnedForNobody(t, "setid.txt", testsupport::NobodyUid, 06770, true); }},
};

// gtest finds this through the argument's namespace; without it, a failing case would be reported
// as the raw bytes of two pointers.
void PrintTo(const TEdgeCase& c, std::ostream* os)
{
    *os << c.Title;
}

INSTANTIATE_TEST_SUITE_P(Save, SavedAtTheEdge, testing::ValuesIn(EdgeCases),
                         [](const testing::TestParamInfo<TEdgeCase>& param) { return param.param.Title; });

} // namespace
