// Loads and saves that fail from real causes: the exact message as shown, and nothing else changed: the
// memo keeps its text and paints again, the folder holds exactly what it held.
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Processes.h"
#include "tests/support/TestSupport.h"
#include "textfile/TextFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::ReadFileBytes;
using testsupport::TCMessages;
using testsupport::TTarget;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

// Changes just the immutable bit: the current flags are read first and written back with that one
// bit set or cleared, so the file's other flags survive. Returns false when the open or either
// ioctl fails, which callers meet on file systems without such flags or without the privilege to
// set them.
bool SetImmutable(const fs::path& path, bool on)
{
    // Read-only access is enough for the flag ioctls, and an immutable file refuses to be opened
    // for writing, so this mode also lets the same function clear the flag again.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // The short circuit matters: if the flags could not be read, nothing is written, since the
    // value would be built from zero and not from the file's own flags.
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

enum class TOperation { Load, Save };

// Declared ahead because the case struct takes the fixture by reference in Setup, while the
// fixture derives from a template over that struct.
class TextFileFailure;

// One row of the table. Setup prepares the cause and returns the name to pass, the full path the
// message must show, and a reason to skip, empty when the case can run.
struct TFailureCase {
    const char* Title;
    TOperation Operation;
    // Covers the load or save alone: Setup still runs as the user who started the test, and
    // without root the case is skipped.
    bool AsNobody;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever they need
    // comes through the fixture.
    TTarget (*Setup)(TextFileFailure& t);
    const char* Expected; // "%s" is the full path
};

// The helpers below build one cause each inside Dir. What must last through the operation, such as
// a held lock, an immutable flag or a changed working directory, is recorded in a member for
// TearDown to undo.
class TextFileFailure : public testing::TestWithParam<TFailureCase> {
public:
    fs::path Path(const char* name) const { return Dir / name; }
    // Only names the path and creates nothing, which is what the cases of a missing folder and of
    // a new file rely on.
    TTarget At(const char* name) const { return {Path(name).string(), Path(name).string(), {}}; }
    TTarget File(const char* name, const char* text = "old text")
    {
        WriteFileBytes(Path(name), text);
        return At(name);
    }
    TTarget Locked(int type, bool whole = false)
    {
        TTarget t = File("locked.txt");
        // The holder is kept in the fixture, so the lock outlives this call and is still held when
        // the test body loads or saves.
        Holders.push_back(std::make_unique<testsupport::TLockHolder>(Path("locked.txt"), type, whole));
        return t;
    }
    // The kind is both the selector and the name of the entry made; a word other than fifo,
    // folder, loop or device makes a socket.
    TTarget Special(const char* kind)
    {
        const fs::path p = Path(kind);
        if (std::string_view(kind) == "fifo")
            EXPECT_EQ(mkfifo(p.c_str(), 0644), 0);
        else if (std::string_view(kind) == "folder")
            fs::create_directory(p);
        else if (std::string_view(kind) == "loop") {
            // Two links that point at each other: loop leads to loop2 and loop2 back to loop. The
            // targets are relative, so they resolve within the folder that holds the links.
            fs::create_symlink("loop2", p);
            fs::create_symlink("loop", Path("loop2"));
        } else if (std::string_view(kind) == "device") {
            // A node of its own rather than the system's /dev/null, which a faulty save would replace.
            if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                return {p.string(), p.string(), "cannot make a device node here"};
        } else {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The struct starts zeroed and the copy leaves at least its last byte alone, so the
            // path stays NUL-terminated.
            p.string().copy(address.sun_path, sizeof address.sun_path - 1);
            int s = socket(AF_UNIX, SOCK_STREAM, 0);
            EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            // Closing the descriptor does not remove the entry that bind made in the folder, so a
            // socket file remains for the operation to meet.
            close(s);
        }
        return At(kind);
    }
    // Giving a file to another user takes root. The rows that call this set AsNobody, so the test
    // body has already skipped them when root is lacking.
    TTarget Owned(const char* name, uid_t owner, mode_t mode)
    {
        TTarget t = File(name);
        EXPECT_EQ(chown(Path(name).c_str(), owner, owner), 0);
        EXPECT_EQ(chmod(Path(name).c_str(), mode), 0);
        return t;
    }
    // Root passes permission bits but not this flag, so the refusal can be tested without changing
    // user. The path is recorded only if the flag was really set; otherwise the case is skipped.
    TTarget MadeImmutable()
    {
        TTarget t = File("immutable.txt");
        if (!SetImmutable(Path("immutable.txt"), true))
            t.Skip = "the file system cannot make a file immutable here";
        else
            Immutable.push_back(Path("immutable.txt"));
        return t;
    }
    TTarget Relative(const char* name)
    {
        // Saved before the change, so TearDown can go back. The operation then gets the bare name,
        // while the message is expected to show the full path.
        Previous = fs::current_path();
        fs::current_path(Dir.Path());
        return {name, Path(name).string(), {}};
    }

protected:
    void TearDown() override
    {
        // The flag has to go while Dir still exists: an immutable file cannot be deleted, and Dir
        // is destroyed after TearDown.
        for (const auto& p : Immutable)
            SetImmutable(p, false);
        Holders.clear();
        // Empty means that no case helper changed the working directory. Otherwise the process
        // must leave the folder, or later tests would start in one that is gone.
        if (!Previous.empty())
            fs::current_path(Previous);
    }

    TTempDir Dir;
    std::vector<std::unique_ptr<testsupport::TLockHolder>> Holders;
    std::vector<fs::path> Immutable;
    fs::path Previous;
};

constexpr TOperation Load = TOperation::Load;
constexpr TOperation Save = TOperation::Save;
constexpr uid_t Nobody = testsupport::NobodyUid;

// A save is expected to fail under a read lock as well as a write lock, while loads are listed
// only with write locks. The write-only row is refused although its owner may write to it.
const TFailureCase Cases[] = {
    {"LoadMissingRelative", Load, false, [](TextFileFailure& t) { return t.Relative("missing.txt"); },
     "EFOpenError: Cannot open file \"%s\". No such file or directory."},
    {"LoadFolder", Load, false, [](TextFileFailure& t) { return t.Special("folder"); },
     "EFOpenError: Cannot open file \"%s\". Is a directory."},
    {"LoadFifo", Load, false, [](TextFileFailure& t) { return t.Special("fifo"); },
     "EFOpenError: Cannot open file \"%s\". Это не обычный файл, а канал, сокет или устройство."},
    {"LoadSocket", Load, false, [](TextFileFailure& t) { return t.Special("socket"); },
     "EFOpenError: Cannot open file \"%s\". Это не обычный файл, а канал, сокет или устройство."},
    {"LoadDevice", Load, false, [](TextFileFailure& t) { return t.Special("device"); },
     "EFOpenError: Cannot open file \"%s\". Это не обычный файл, а канал, сокет или устройство."},
    {"LoadSymlinkLoop", Load, false, [](TextFileFailure& t) { return t.Special("loop"); },
     "EFOpenError: Cannot open file \"%s\". Too many levels of symbolic links."},
    {"LoadNoPermission", Load, true, [](TextFileFailure& t) { return t.Owned("secret.txt", 0, 0600); },
     "EFOpenError: Cannot open file \"%s\". Permission denied."},
    {"LoadWriteLocked", Load, false, [](TextFileFailure& t) { return t.Locked(F_WRLCK); },
     "EFOpenError: Cannot open file \"%s\". Файл занят другой программой."},
    {"LoadFlockHeldForWriting", Load, false, [](TextFileFailure& t) { return t.Locked(F_WRLCK, true); },
     "EFOpenError: Cannot open file \"%s\". Файл занят другой программой."},
    {"LoadProcFileOfNoSize", Load, false,
     [](TextFileFailure&) {
         // Lies outside the temporary folder and needs no setup. Files under /proc report a size
         // of zero although reading them yields text.
         return TTarget{"/proc/self/status", "/proc/self/status", {}};
     },
     "EFOpenError: Cannot open file \"%s\". Система не сообщает размер этого файла, и его нельзя прочитать "
     "целиком."},
    {"SaveEmptyName", Save, false, [](TextFileFailure&) { return TTarget{}; },
     "EFCreateError: Cannot create file \"\". No such file or directory."},
    {"SaveMissingFolder", Save, false, [](TextFileFailure& t) { return t.At("none/new.txt"); },
     "EFCreateError: Cannot create file \"%s\". No such file or directory."},
    {"SaveFolder", Save, false, [](TextFileFailure& t) { return t.Special("folder"); },
     "EFCreateError: Cannot create file \"%s\". Is a directory."},
    {"SaveFifo", Save, false, [](TextFileFailure& t) { return t.Special("fifo"); },
     "EFCreateError: Cannot create file \"%s\". Это не обычный файл, а канал, сокет или устройство."},
    {"SaveDevice", Save, false, [](TextFileFailure& t) { return t.Special("device"); },
     "EFCreateError: Cannot create file \"%s\". Это не обычный файл, а канал, сокет или устройство."},
    {"SaveSymlinkLoop", Save, false, [](TextFileFailure& t) { return t.Special("loop"); },
     "EFCreateError: Cannot create file \"%s\". Too many levels of symbolic links."},
    {"SaveNoPermissionInFolder", Save, true, [](TextFileFailure& t) { return t.At("new.txt"); },
     "EFCreateError: Cannot create file \"%s\". Permission denied."},
    {"SaveReadOnlyFile", Save, true, [](TextFileFailure& t) { return t.Owned("ro.txt", Nobody, 0444); },
     "EFCreateError: Cannot create file \"%s\". Permission denied."},
    {"SaveWriteOnlyFile", Save, true, [](TextFileFailure& t) { return t.Owned("wo.txt", Nobody, 0200); },
     "EFCreateError: Cannot create file \"%s\". Permission denied."},
    {"SaveImmutableEvenAsRoot", Save, false, [](TextFileFailure& t) { return t.MadeImmutable(); },
     "EFCreateError: Cannot create file \"%s\". Operation not permitted."},
    {"SaveReadLocked", Save, false, [](TextFileFailure& t) { return t.Locked(F_RDLCK); },
     "EFCreateError: Cannot create file \"%s\". Файл занят другой программой."},
    {"SaveFlockHeldForReading", Save, false, [](TextFileFailure& t) { return t.Locked(F_RDLCK, true); },
     "EFCreateError: Cannot create file \"%s\". Файл занят другой программой."},
    {"SaveWriteLocked", Save, false, [](TextFileFailure& t) { return t.Locked(F_WRLCK); },
     "EFCreateError: Cannot create file \"%s\". Файл занят другой программой."},
};

TEST_P(TextFileFailure, ShowsTheSystemsTextAndChangesNothing)
{
    const TFailureCase& c = GetParam();
    // Checked before Setup, because some of these rows change a file's owner.
    if (c.AsNobody && !testsupport::IsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    // Other users may enter and list the folder but not create entries in it, which is the cause
    // behind SaveNoPermissionInFolder.
    fs::permissions(Dir.Path(), fs::perms(0755));
    const TTarget target = c.Setup(*this);
    if (!target.Skip.empty())
        GTEST_SKIP() << target.Skip;
    // Taken after Setup, so the files, links and nodes it made belong to the expected state.
    const auto before = FolderSnapshot(Dir.Path());
    TCMessages english;
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf("memo text"));
    int changes = 0;
    // Attached once the starting text is in, so the count covers the operation alone.
    memo.OnChange = [&](TObject*) { ++changes; };

    // Turns the outcome into one string, class name included, so the direct call and the one as
    // another user are compared alike. A call that returns normally gives "no failure", which
    // matches no row.
    auto run = [&]() -> std::string {
        try {
            if (c.Operation == Load)
                LoadTextFile(&memo, target.Name);
            else
                SaveTextFile(&memo, target.Name);
            return "no failure";
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + FailureText(e.Message());
        }
    };
    std::string expected = c.Expected;
    // The row with an empty name has no slot and is compared as it stands.
    if (auto slot = expected.find("%s"); slot != std::string::npos)
        expected.replace(slot, 2, target.FullPath);
    EXPECT_EQ(c.AsNobody ? testsupport::RunAsNobody(run) : run(), expected);
    EXPECT_EQ(FolderSnapshot(Dir.Path()), before);
    EXPECT_EQ(memo.GetText(), "memo text");
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(WidgetOf(&memo)->updatesEnabled());
}

// GoogleTest finds this by argument lookup and prints the title in place of the struct's raw
// bytes.
void PrintTo(const TFailureCase& c, std::ostream* os)
{
    *os << c.Title;
}

// The title becomes the last part of the test name, as in LoadFifo, so titles must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Causes, TextFileFailure, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TFailureCase>& param) { return param.param.Title; });

// A save that does not fit: the old file byte for byte as it was, no temporary file left, and the space
// free again for the next save.
TEST(SaveTextFile, FullFileSystemKeepsTheOldFile)
{
    TTempDir dir;
    // Declared after the folder it is mounted on, so it is destroyed first.
    testsupport::TTmpfsMount small(dir.Path(), "256k");
    if (!small.Mounted())
        GTEST_SKIP() << "needs root and tmpfs";
    const fs::path file = dir / "f.txt";
    // 64 KiB of the 256 KiB, which leaves at most 192 KiB for new data while the old file stays.
    WriteFileBytes(file, std::string(std::size_t{64} * 1024, 'o'));
    const auto before = FolderSnapshot(dir.Path());
    TMemo memo(nullptr);
    std::string big;
    // 3000 lines of 98 characters and a CR LF make 300,000 bytes, more than the 262,144 of the
    // whole mount.
    for (int i = 0; i < 3000; ++i)
        big += std::string(98, 'n') + "\r\n";
    ASSERT_TRUE(memo.SetTextBuf(big));
    try {
        SaveTextFile(&memo, file.string());
        ADD_FAILURE() << "saved";
    } catch (const EWriteError& e) {
        EXPECT_EQ(FailureText(e.Message()), "Stream write error. No space left on device.");
    }
    EXPECT_EQ(FolderSnapshot(dir.Path()), before);

    // 150 KiB fits beside the old 64 KiB, 214 of 256, but only if the failed save gave its space
    // back. The cut at 153,600 bytes falls after exactly 1536 lines of 100 bytes, so no CR LF is
    // split.
    const std::string fits = big.substr(0, std::size_t{150} * 1024);
    ASSERT_TRUE(memo.SetTextBuf(fits));
    SaveTextFile(&memo, file.string());
    EXPECT_EQ(ReadFileBytes(file), fits);
    // One entry, the file itself: the successful save leaves nothing beside it either.
    EXPECT_EQ(FolderSnapshot(dir.Path()).size(), 1u);
}

} // namespace
