// File access on real files: full names for messages, the system's texts, the shared reader and each
// path the safe save takes, with real locks, users, links and a file system that fills up. A save left
// uncommitted, a file of two names and the stamp a save gives, which both builds promise, are in
// tests/shared/Files_test.cpp.
#include "platform/Files.h"
#include "platform/Files_p.h"
#include "platform/SysUtils.h"
#include "tests/support/Processes.h"
#include "tests/support/Reasons.h"
#include "tests/support/TestSupport.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::ReadFileBytes;
using testsupport::TCMessages;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

// Process-wide state held for one scope: every relative name in the process resolves against the
// new directory until the destructor restores the old one. Copying is deleted because a copy would
// restore the directory a second time, at the end of its own scope.
class TWorkingDir {
public:
    // The member initializer runs before the body, so FPrevious takes the old directory before it
    // is changed. If the change throws, the destructor does not run, and the directory was not
    // changed either.
    explicit TWorkingDir(const fs::path& dir) : FPrevious(fs::current_path()) { fs::current_path(dir); }
    ~TWorkingDir() { fs::current_path(FPrevious); }
    TWorkingDir(const TWorkingDir&) = delete;
    TWorkingDir& operator=(const TWorkingDir&) = delete;

private:
    fs::path FPrevious;
};

// Uses lstat, so a symlink is described itself and not its target. On failure the expectation is
// recorded, the test goes on and the caller gets a zeroed structure.
struct stat StatOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// One whole save in the order the class needs: open, write, commit. Exceptions pass through to the
// caller; leaving the scope without Commit would discard the text.
void Save(const fs::path& path, std::string_view text)
{
    TSafeSave save(path.string());
    save.Write(text);
    save.Commit();
}

// What a save as the unprivileged user gave: "in place" or "replaced", or the failure.
std::string SaveAsNobody(const fs::path& path, std::string_view text)
{
    // Exceptions are turned into text inside the lambda, so success and failure both come back as
    // one string that a table can compare. The text has the form "EFCreateError: message".
    return testsupport::RunAsNobody([&]() -> std::string {
        try {
            TSafeSave save(path.string());
            save.Write(text);
            // Asked while the save is still open. The answer tells which path Commit is about to
            // take.
            const bool inPlace = save.InPlace();
            save.Commit();
            return inPlace ? "in place" : "replaced";
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + e.Message();
        }
    });
}

// Reads the attribute of the name itself, without following a link. A missing attribute, a value
// over 512 bytes and any other failure all give "(none)", so comparing two results proves
// something only when the value was there at first.
std::string Attribute(const fs::path& path, const char* name)
{
    char value[512];
    ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// An access ACL in the kernel's xattr form: owner rw, user 65534 rw, group r, mask rw, others r.
std::string SampleAcl()
{
    // Two 16-bit fields and one 32-bit field fill 8 bytes without padding, so the array can be
    // copied byte for byte. With the 4-byte version in front, the blob is 4 + 5 * 8 = 44 bytes
    // long.
    struct TEntry {
        std::uint16_t Tag, Perm;
        std::uint32_t Id;
    };
    const std::uint32_t version = 2;
    // The entries stand in ascending tag order, which the kernel insists on. An Id of 0xFFFFFFFF
    // marks an entry that names no particular user or group. Perm adds 4 for read and 2 for write,
    // so 6 is both.
    const TEntry entries[] = {{0x01, 6, 0xFFFFFFFF},
                              {0x02, 6, testsupport::NobodyUid},
                              {0x04, 4, 0xFFFFFFFF},
                              {0x10, 6, 0xFFFFFFFF},
                              {0x20, 4, 0xFFFFFFFF}};
    std::string blob(reinterpret_cast<const char*>(&version), sizeof version);
    blob.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return blob;
}

TEST(ExpandFileName, FoldsLexicallyAgainstTheCurrentDirectory)
{
    // A directory two levels deep, so that ".." has somewhere to go: one step gives "/usr", and
    // the three steps of "../../.." are one more than there are and stop at "/".
    TWorkingDir cwd("/usr/share");
    // 1 + 300 + 1 + 200 = 502 characters. The first component alone is longer than the 255 bytes
    // that common file systems allow for a name, so an answer that needed the disk would fail
    // here, while lexical folding returns the name unchanged.
    const std::string longName = "/" + std::string(300, 'a') + "/" + std::string(200, 'b');
    // The table fixes the finer rules: an empty name stays empty and does not become the current
    // directory, repeated slashes collapse, a trailing slash is kept, but a trailing "." vanishes
    // together with the slash before it.
    const struct {
        const char* Name;
        std::string Expected;
    } cases[] = {
        {"", ""},
        {"/", "/"},
        {"/a/b.txt", "/a/b.txt"},
        {"//a///b/./c/", "/a/b/c/"},
        {"/a/../../b", "/b"},
        {"rel.txt", "/usr/share/rel.txt"},
        {"./x/../y.txt", "/usr/share/y.txt"},
        {"..", "/usr"},
        {"../../..", "/"},
        {"a/.", "/usr/share/a"},
        {"does/not/exist/", "/usr/share/does/not/exist/"},
        {longName.c_str(), longName},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandFileName(c.Name), c.Expected) << '"' << c.Name << '"';
}

// Following the link first would turn "link/.." into "/usr" and the result into "/usr/x". The
// lexical answer drops "link" together with the "..".
TEST(ExpandFileName, ResolvesNoSymlink)
{
    TTempDir dir;
    fs::create_directory_symlink("/usr/share", dir / "link");
    EXPECT_EQ(ExpandFileName((dir / "link/../x").string()), (dir / "x").string());
}

TEST(SysErrorMessage, GivesTheSystemTextTrimmed)
{
    // Has to stand before the calls: the expected texts are English, and the system's error texts
    // can follow the locale of the process.
    TCMessages english;
    // 123456 is no error number of the system, so it exercises the fallback text that carries the
    // number.
    const struct {
        int Error;
        const char* Expected;
    } cases[] = {
        {ENOENT, "No such file or directory"},        {EAGAIN, "Resource temporarily unavailable"},
        {ENXIO, "No such device or address"},         {EISDIR, "Is a directory"},
        {ELOOP, "Too many levels of symbolic links"}, {123456, "Unknown error 123456"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysErrorMessage(c.Error), c.Expected) << c.Error;
}

// The size is fixed when the reader opens. Bytes added later are not returned, and when the file
// has become shorter ReadAll returns what is left, without padding or an error.
TEST(FileReader, ReadsUpToTheSizeSeenAtOpen)
{
    TTempDir dir;
    const fs::path file = dir / "f.txt";
    const struct {
        const char* Title;
        std::uintmax_t NewSize; // after the open; 0 for none
        std::string Expected;
    } cases[] = {
        {"unchanged", 0, "0123456789"},
        {"grown", 20, "0123456789"},
        {"shrunk", 4, "0123"},
    };
    for (const auto& c : cases) {
        // Written afresh in each round, since the round before may have left the file at another
        // length.
        WriteFileBytes(file, "0123456789");
        TFileReader reader(file.string());
        EXPECT_EQ(reader.Size(), 10u) << c.Title;
        // Resizing by name pays no heed to advisory locks, which is how the file can change under
        // an open reader.
        if (c.NewSize != 0)
            fs::resize_file(file, c.NewSize);
        EXPECT_EQ(reader.ReadAll(), c.Expected) << c.Title;
    }
}

TEST(FileReader, SharesOnlyReading)
{
    TTempDir dir;
    const fs::path file = dir / "f.txt";
    WriteFileBytes(file, "text");
    {
        // A read lock held elsewhere is compatible with the reader's own, so the load goes
        // through. The braces release it before the next holder asks for a write lock on the same
        // file.
        testsupport::TLockHolder otherReader(file, F_RDLCK);
        EXPECT_EQ(TFileReader(file.string()).ReadAll(), "text");
    }
    {
        testsupport::TLockHolder otherWriter(file, F_WRLCK);
        // The failure comes from the constructor: a file that is being written cannot be opened
        // for reading at all, so no half-written text is returned.
        EXPECT_THROW(TFileReader{file.string()}, EFOpenError);
    }
    {
        // The reader's own lock lasts as long as the reader: no save meanwhile, not even from here.
        TFileReader reader(file.string());
        // The reader has to be a named variable here. A temporary would be gone by the end of its
        // statement, and the save would then find no lock.
        EXPECT_THROW(TSafeSave{file.string()}, EFCreateError);
    }
    // The same file can be saved as soon as the reader's scope has ended, which shows that the
    // lock went with the reader.
    Save(file, "new");
    EXPECT_EQ(ReadFileBytes(file), "new");
}

TEST(SafeSave, ReplacementKeepsModeOwnerGroupAndAttributes)
{
    if (!testsupport::IsRoot())
        GTEST_SKIP() << "needs root to give the file another owner";
    TTempDir dir;
    const fs::path file = dir / "f.txt";
    // Besides plain modes the list has a read-only file, 0444, which can still be replaced because
    // that takes rights on the folder, and files with set-user-id and set-group-id bits, which are
    // easily lost when a file is recreated.
    const mode_t modes[] = {0644, 0600, 0444, 02755, 04750, 06711};
    for (mode_t mode : modes) {
        // The trace prints the mode in decimal: 0644 shows up as 420.
        SCOPED_TRACE(mode);
        // Removing the file gives each round a fresh one, without the owner, attributes and ACL of
        // the round before.
        fs::remove(file);
        WriteFileBytes(file, "old text");
        // The order of these steps matters. A change of owner clears the set-id bits, and setting
        // an ACL rewrites the permission bits, so chmod has to come last for the mode to be the
        // one in the table.
        ASSERT_EQ(chown(file.c_str(), testsupport::NobodyUid, 12345), 0);
        ASSERT_EQ(lsetxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
        const std::string acl = SampleAcl();
        ASSERT_EQ(lsetxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        const struct stat before = StatOf(file);
        // Read back after chmod and not taken from SampleAcl(), because chmod on a file with an
        // ACL changes entries in it. With mode 0600, for example, the mask becomes empty.
        const std::string aclBefore = Attribute(file, "system.posix_acl_access");

        TSafeSave save(file.string());
        save.Write("new text");
        EXPECT_FALSE(save.InPlace());
        save.Commit();

        const struct stat after = StatOf(file);
        // The inode number tells the two ways of saving apart: a replaced file has a new one, a
        // file rewritten in place keeps its own. Without this check the equal attributes below
        // would prove nothing about copying.
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced by the temporary file";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(Attribute(file, "user.note"), "kept");
        EXPECT_EQ(Attribute(file, "system.posix_acl_access"), aclBefore);
        EXPECT_EQ(ReadFileBytes(file), "new text");
        // A count of one means that the temporary file was renamed over the old one and no second
        // name stayed behind.
        EXPECT_EQ(FolderSnapshot(dir.Path()).size(), 1u);
    }
}

// A new file has no old mode to keep, so it gets 0666 without the umask's bits: with 027 that is
// 0640, with 077 it is 0600.
TEST(SafeSave, NewFileGetsTheUmasksMode)
{
    TTempDir dir;
    const struct {
        mode_t Umask, Mode;
    } cases[] = {{022, 0644}, {077, 0600}, {0, 0666}, {027, 0640}};
    for (const auto& c : cases) {
        // The number is written in decimal, so 022 gives "new18". The names differ from round to
        // round, hence each save really creates a file.
        const fs::path file = dir / ("new" + std::to_string(c.Umask));
        const mode_t previous = umask(c.Umask);
        Save(file, "text");
        // The umask belongs to the whole process, so it is put back before the checks and before
        // anything else makes a file.
        umask(previous);
        // The mask 07777 drops the file type bits and keeps the permissions together with the
        // set-id and sticky bits.
        EXPECT_EQ(StatOf(file).st_mode & 07777, c.Mode) << std::oct << c.Umask;
        EXPECT_EQ(ReadFileBytes(file), "text");
    }
    EXPECT_EQ(FolderSnapshot(dir.Path()).size(), std::size(cases));
}

TEST(SafeSave, SymlinkStaysASymlinkAndItsTargetGetsTheText)
{
    TTempDir dir;
    fs::create_directory(dir / "sub");
    WriteFileBytes(dir / "sub/real.txt", "old");
    // A relative target counts from the folder of the link, not from the current directory. The
    // chain adds an absolute link to this one, and the dangling link points to a file that the
    // save has to create.
    fs::create_symlink("sub/real.txt", dir / "relative");
    fs::create_symlink((dir / "relative").string(), dir / "chain");
    fs::create_symlink("sub/created.txt", dir / "dangling");
    const struct {
        const char* Link;
        const char* Target;
    } cases[] = {{"relative", "sub/real.txt"}, {"chain", "sub/real.txt"}, {"dangling", "sub/created.txt"}};
    for (const auto& c : cases) {
        const std::string text = std::string("saved through ") + c.Link;
        const std::string linkBefore = fs::read_symlink(dir / c.Link).string();
        Save(dir / c.Link, text);
        EXPECT_TRUE(fs::is_symlink(dir / c.Link)) << c.Link;
        // The text of the link must be the same too: a link written anew with an absolute target
        // would still be a symlink and still lead to the right file.
        EXPECT_EQ(fs::read_symlink(dir / c.Link).string(), linkBefore) << c.Link;
        EXPECT_EQ(ReadFileBytes(dir / c.Target), text) << c.Link;
    }
    EXPECT_EQ(FolderSnapshot(dir / "sub").size(), 2u) << "no stray file beside the targets";
    // The four entries are the folder "sub" and the three links.
    EXPECT_EQ(FolderSnapshot(dir.Path()).size(), 4u);
}

// Unprivileged saves: an owner that cannot be kept, the plain case, and a folder that takes no new file,
// where not even a backup copy could be made before a rewrite in place: refused, nothing changed.
TEST(SafeSave, AsUnprivilegedUser)
{
    if (!testsupport::IsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    TTempDir dir;
    fs::permissions(dir.Path(), fs::perms(0755));
    const struct {
        const char* Title;
        uid_t FolderOwner, FileOwner;
        mode_t FileMode;
        const char* Expected;
    } cases[] = {
        {"folder not writable, file writable", 0, testsupport::NobodyUid, 0644,
         "EFCreateError: Cannot create file \"%s\". Рядом с ним нельзя создать файл для надёжного "
         "сохранения: Permission denied"},
        {"owner cannot be kept", testsupport::NobodyUid, 0, 0666, "in place"},
        {"own file in own folder, set-id bits", testsupport::NobodyUid, testsupport::NobodyUid, 06755,
         "replaced"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        const fs::path folder = dir / std::to_string(index++);
        fs::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), c.FolderOwner, c.FolderOwner), 0);
        const fs::path file = folder / "f.txt";
        WriteFileBytes(file, "old text");
        ASSERT_EQ(chown(file.c_str(), c.FileOwner, c.FileOwner), 0);
        ASSERT_EQ(chmod(file.c_str(), c.FileMode), 0);
        const struct stat before = StatOf(file);

        std::string expected = c.Expected;
        const bool refused = expected.starts_with("EFCreateError");
        if (refused)
            expected.replace(expected.find("%s"), 2, file.string());
        TCMessages english;
        EXPECT_EQ(SaveAsNobody(file, "new text, longer than the old"), expected);

        const struct stat after = StatOf(file);
        EXPECT_EQ(ReadFileBytes(file), refused ? "old text" : "new text, longer than the old");
        EXPECT_EQ(after.st_ino == before.st_ino, refused || expected == "in place");
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(FolderSnapshot(folder).size(), 1u);
    }
}

// In place, the space is reserved first: a text that does not fit fails with the file untouched.
TEST(SafeSave, InPlaceOnAFullFileSystemKeepsTheOldFile)
{
    TTempDir dir;
    testsupport::TTmpfsMount small(dir.Path(), "256k");
    if (!small.Mounted())
        GTEST_SKIP() << "needs root and tmpfs";
    constexpr std::size_t KiB = 1024;
    const std::string old(100 * KiB, 'o');
    WriteFileBytes(dir / "a.txt", old);
    fs::create_hard_link(dir / "a.txt", dir / "b.txt");
    const auto before = FolderSnapshot(dir.Path());
    // All in one slice, and a slice that fits before one that does not: what the first changed goes back.
    const std::vector<std::size_t> slicings[] = {{300 * KiB}, {40 * KiB, 260 * KiB}};
    for (const auto& slices : slicings) {
        SCOPED_TRACE(slices.size());
        TSafeSave save((dir / "a.txt").string());
        EXPECT_TRUE(save.InPlace());
        for (std::size_t i = 0; i + 1 < slices.size(); ++i)
            save.Write(std::string(slices[i], 'n'));
        try {
            save.Write(std::string(slices.back(), 'n'));
            ADD_FAILURE() << "the write fit";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Stream write error. No space left on device");
        }
        EXPECT_THROW(save.Commit(), EWriteError);
        EXPECT_EQ(FolderSnapshot(dir.Path()), before);
    }
    Save(dir / "b.txt", std::string(140 * KiB, 'n'));
    EXPECT_EQ(ReadFileBytes(dir / "a.txt"), std::string(140 * KiB, 'n'));
}

// A sticky folder that everybody may write, owned by root as /tmp is. What belongs to a third user is
// neither written nor followed there, whatever the kernel's protected_regular and protected_symlinks say;
// what belongs to the user or to the folder's owner is. Root is held to the same rule.
TEST(SharedFolder, WritesAndFollowsOnlyWhatTheUserOrTheFolderOwnerOwns)
{
    if (!testsupport::IsRoot())
        GTEST_SKIP() << "needs root to make files of other users";
    constexpr uid_t Stranger = 12345;
    constexpr uid_t Nobody = testsupport::NobodyUid;
    enum TKind { File, Link, FolderLink };
    // Owner applies to the file or link in the shared folder, while what a link leads to belongs
    // to the saving user. A refusal in the link cases can therefore only come from who owns the
    // link.
    const struct {
        const char* Title;
        TKind Kind;
        uid_t Owner; // of the file or link in the shared folder
        bool AsRoot; // else the save runs as uid 65534
        bool Load;
        const char* Expected; // "%s" is the name given
    } cases[] = {
        {"a stranger's file", File, Stranger, false, false,
         "EFCreateError: Cannot create file \"%s\". Permission denied"},
        {"a stranger's file, saved by root", File, Stranger, true, false,
         "EFCreateError: Cannot create file \"%s\". Permission denied"},
        {"the folder owner's file", File, 0, false, false, "in place"},
        {"the user's own file", File, Nobody, false, false, "replaced"},
        {"a stranger's link to the user's file", Link, Stranger, false, false,
         "EFCreateError: Cannot create file \"%s\". Permission denied"},
        {"a stranger's link to a missing file", Link, Stranger, false, false,
         "EFCreateError: Cannot create file \"%s\". Permission denied"},
        {"a stranger's link to a folder on the way", FolderLink, Stranger, false, false,
         "EFCreateError: Cannot create file \"%s\". Permission denied"},
        {"a stranger's link, loaded", Link, Stranger, false, true,
         "EFOpenError: Cannot open file \"%s\". Permission denied"},
        {"the folder owner's link", Link, 0, false, false, "replaced"},
    };
    TTempDir dir;
    fs::permissions(dir.Path(), fs::perms(0755));
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        const fs::path shared = dir / ("shared" + std::to_string(index));
        const fs::path elsewhere = dir / ("users" + std::to_string(index++));
        fs::create_directory(shared);
        // Set with chmod because the umask would take bits away from a newly created folder. The
        // test runs as root, so the folder belongs to root.
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        fs::create_directory(elsewhere);
        ASSERT_EQ(chown(elsewhere.c_str(), Nobody, testsupport::NobodyGid), 0);
        WriteFileBytes(elsewhere / "mine.txt", "the user's text");
        ASSERT_EQ(chown((elsewhere / "mine.txt").c_str(), Nobody, testsupport::NobodyGid), 0);
        // The title steers the set-up: the word "missing" makes the link point to a file that does
        // not exist. Rewording that title changes what the case tests.
        const bool missing = std::string_view(c.Title).find("missing") != std::string_view::npos;
        fs::path name = shared / "f.txt";
        if (c.Kind == File) {
            WriteFileBytes(name, "old text");
            // The mode lets everybody write, so the permission bits alone would allow the save and
            // a refusal has to come from the ownership rule.
            ASSERT_EQ(chmod(name.c_str(), 0666), 0);
        } else if (c.Kind == Link) {
            fs::create_symlink(elsewhere / (missing ? "new.txt" : "mine.txt"), name);
        } else {
            fs::create_directory_symlink(elsewhere, shared / "d");
            // Here the last component is an ordinary file of the user; the link sits one step
            // earlier in the path.
            name = shared / "d/mine.txt";
        }
        // lchown changes the link itself. chown would follow it and hand the target to the other
        // user, which would turn the case into a different one.
        ASSERT_EQ(lchown((c.Kind == FolderLink ? shared / "d" : name).c_str(), c.Owner, c.Owner), 0);
        // Both folders are recorded after the set-up is complete, so a refused save that touched
        // the target behind the link is noticed as well as one that touched the link.
        const auto sharedBefore = FolderSnapshot(shared);
        const auto elsewhereBefore = FolderSnapshot(elsewhere);

        std::string expected = c.Expected;
        if (const auto slot = expected.find("%s"); slot != std::string::npos)
            expected.replace(slot, 2, name.string());
        TCMessages english;
        std::string got;
        if (c.Load) {
            got = testsupport::RunAsNobody([&]() -> std::string {
                try {
                    TFileReader reader(name.string());
                    return "loaded";
                } catch (const Exception& e) {
                    return std::string(e.ClassName()) + ": " + e.Message();
                }
            });
        } else if (c.AsRoot) {
            try {
                Save(name, "new text");
                // Matches no expected text. The one case that runs as root expects a refusal, so a
                // save that goes through fails the comparison and does not pass silently.
                got = "saved";
            } catch (const Exception& e) {
                got = std::string(e.ClassName()) + ": " + e.Message();
            }
        } else {
            got = SaveAsNobody(name, "new text");
        }
        EXPECT_EQ(got, expected);
        // Failures are told apart by their first letter: their texts begin with the exception's
        // class name, the other results are "in place" and "replaced".
        if (expected.starts_with("E")) {
            EXPECT_EQ(FolderSnapshot(shared), sharedBefore);
            EXPECT_EQ(FolderSnapshot(elsewhere), elsewhereBefore);
        } else {
            EXPECT_EQ(ReadFileBytes(name), "new text");
            EXPECT_EQ(FolderSnapshot(shared).size(), sharedBefore.size()) << "nothing left beside it";
        }
    }
}

// The names of the backup copies that a live rewrite in place has made beside the file.
std::vector<std::string> BackupsIn(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".fayly-backup"))
            found.push_back(e.path().filename().string());
    return found;
}

// Two files whose names agree in all but their last bytes, too long for the suffix: each gets a backup
// copy of its own, within the name limit, so that neither file's save takes the other's copy away.
TEST(SafeSave, LongNamesThatShareAPrefixHaveBackupsOfTheirOwn)
{
    TTempDir dir;
    const std::string prefix(NAME_MAX - 3, 'n');
    const fs::path a = dir / (prefix + "a.t");
    const fs::path b = dir / (prefix + "b.t");
    int link = 0;
    for (const fs::path& file : {a, b}) {
        WriteFileBytes(file, "old text of " + file.filename().string().substr(prefix.size()));
        // A second link: the file is rewritten in place, behind a backup copy.
        fs::create_hard_link(file, dir / ("link" + std::to_string(++link)));
    }
    std::vector<std::string> names;
    for (const fs::path& file : {a, b}) {
        TSafeSave save(file.string());
        ASSERT_TRUE(save.InPlace());
        save.Write("new"); // the backup copy is made before the first byte changes
        const std::vector<std::string> made = BackupsIn(dir.Path());
        ASSERT_EQ(made.size(), 1u);
        EXPECT_LE(made[0].size(), static_cast<std::size_t>(NAME_MAX));
        names.push_back(made[0]);
    }
    ASSERT_NE(names[0], names[1]);
    // The copy an interrupted save of a left: the only whole old text of a.
    WriteFileBytes(dir / names[0], "the only whole old text of a");
    Save(b, "new text of b");
    EXPECT_EQ(ReadFileBytes(b), "new text of b");
    EXPECT_EQ(ReadFileBytes(dir / names[0]), "the only whole old text of a");
    try {
        Save(a, "new text of a");
        ADD_FAILURE() << "saved over a file whose backup copy differs from it";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), testsupport::BackupLeftMessage(a, dir / names[0]));
    }
    EXPECT_EQ(ReadFileBytes(dir / names[0]), "the only whole old text of a");
}

// A file of the temporary form named after itself, as a killed save leaves one: its name carries its own
// mark (first, or second where it is the old file that a replace moved aside).
fs::path MarkedLeftover(const fs::path& folder, const std::string& text, bool second, uid_t owner)
{
    const fs::path made = folder / "made";
    WriteFileBytes(made, text);
    if (owner != geteuid() && chown(made.c_str(), owner, owner) != 0)
        return {};
    const struct stat st = StatOf(made);
    const std::uint64_t mark =
        files::FileMark(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    fs::path name = folder / (second ? files::TemporaryName(0, mark) : files::TemporaryName(mark, 0));
    fs::rename(made, name);
    return name;
}

// The leftovers of killed saves go with the next save in their folder: provably their own (the user's,
// one link, its own mark in its name) and stale (unlocked). Anything else of that form stays: held by a
// live save, another user's (a save by root in a shared folder), a name made by hand, a second link.
TEST(SafeSave, RemovesOnlyWhatKilledSavesLeft)
{
    TTempDir dir;
    fs::permissions(dir.Path(), fs::perms(01777));
    const fs::path stale = MarkedLeftover(dir.Path(), "left by a killed save", false, geteuid());
    const fs::path moved = MarkedLeftover(dir.Path(), "the old file a replace moved aside", true, geteuid());
    const fs::path held = MarkedLeftover(dir.Path(), "held by a live save", false, geteuid());
    const fs::path linked = MarkedLeftover(dir.Path(), "a second link", false, geteuid());
    fs::create_hard_link(linked, dir / "link.txt");
    const fs::path foreign = MarkedLeftover(dir.Path(), "another user's", false, testsupport::NobodyUid);
    const fs::path byHand = dir / files::TemporaryName(0x123456789abc, 0x123456789abc);
    WriteFileBytes(byHand, "named so by hand");
    WriteFileBytes(dir / ".fayly-save-00000000000a", "of an older form");
    testsupport::TLockHolder live(held, F_WRLCK);
    Save(dir / "f.txt", "text");
    std::map<std::string, std::string> expected = {
        {held.filename().string(), "held by a live save"},
        {linked.filename().string(), "a second link"},
        {"link.txt", "a second link"},
        {byHand.filename().string(), "named so by hand"},
        {".fayly-save-00000000000a", "of an older form"},
        {"f.txt", "text"},
    };
    if (!foreign.empty())
        expected[foreign.filename().string()] = "another user's";
    EXPECT_EQ(FolderSnapshot(dir.Path()), expected);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(moved));
}

// Nothing but a regular file is ever opened: a device or FIFO is refused by its type alone, so that no
// driver acts (a new terminal, a tape that rewinds). inotify reports every real open of the node.
TEST(FileAccess, OpensNothingButARegularFile)
{
    TTempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    // Character device 1:3 is the null device on Linux. Making a node needs privileges, so a
    // failure is remembered and does not fail the test.
    const bool device = mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    for (const char* name : {"fifo", "device"}) {
        if (std::string_view(name) == "device" && !device)
            continue;
        SCOPED_TRACE(name);
        const fs::path node = dir / name;
        // Non-blocking, so that the read below returns at once when no event has arrived; a
        // blocking one would wait forever in just the case that is meant to pass.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch has to exist before the two attempts, since inotify does not report what
        // happened earlier.
        ASSERT_GE(inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
        EXPECT_THROW(TFileReader{node.string()}, EFOpenError);
        EXPECT_THROW(TSafeSave{node.string()}, EFCreateError);
        char events[4096];
        // No event means -1 with nothing to read. An open by either class would have queued a
        // record and made the result positive.
        EXPECT_EQ(read(watch, events, sizeof events), -1) << "the node was opened";
        close(watch);
    }
    // Skipped only at the end, so the FIFO has been checked even where no device node can be made.
    if (!device)
        GTEST_SKIP() << "cannot make a device node here";
}

// Without /proc (a container or chroot that lacks it) files are opened again by their names, without
// following a link, and only while the name still holds the file that was checked.
TEST(FileAccess, WorksWithoutProc)
{
    if (!testsupport::IsRoot())
        GTEST_SKIP() << "needs root for a mount namespace of its own";
    TTempDir dir;
    WriteFileBytes(dir / "a.txt", "old a");
    WriteFileBytes(dir / "b.txt", "old b");
    fs::create_hard_link(dir / "b.txt", dir / "c.txt");
    // Runs in a child because the new mount namespace would otherwise stay with the test process
    // and take /proc from the tests that follow.
    const std::string result = testsupport::RunInChild([&]() -> std::string {
        // The three steps depend on their order. The namespace is separated first, then its mounts
        // are made private, since a shared mount would pass the unmount on to the system outside,
        // and /proc is detached last.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0)
            return "no mount namespace";
        if (access("/proc/self/fd", F_OK) == 0)
            return "/proc is still there";
        // The two saves take the two paths: a.txt has one name and can be replaced, b.txt has a
        // second name and is rewritten in place.
        Save(dir / "a.txt", "new a");
        Save(dir / "b.txt", "new b");
        return TFileReader((dir / "a.txt").string()).ReadAll();
    });
    if (result == "no mount namespace")
        GTEST_SKIP() << result;
    EXPECT_EQ(result, "new a");
    // c.txt shows the new text of b.txt although nobody saved to it, so the hard link survived
    // without /proc as well.
    EXPECT_EQ(FolderSnapshot(dir.Path()), (std::map<std::string, std::string>{
                                              {"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new b"}}));
}

} // namespace
