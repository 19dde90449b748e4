// The safe save over POSIX. It goes through a temporary file or, where a rename would change what others
// rely on, rewrites the file in place behind a synced backup copy, so that neither a failure nor a kill
// costs the old text; it checks that the name still holds the file it locked, so that another program's
// replace is never saved into. What killed saves left beside a file goes with the next save there, but
// only what is provably theirs.
#include "platform/Files_p.h"
#include "platform/posix/Attributes_p.h"
#include "platform/posix/Descriptors_p.h"
#include "platform/posix/HeldSignals_p.h"
#include "platform/posix/Walk_p.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace posixfiles;
using files::TemporaryName;
using files::ThrowCreateError;

namespace {

// The mode of a backup copy once the new text is synced: a kill before the copy goes leaves it marked
// as no longer needed, and the next save takes it away.
constexpr mode_t SpentBackupMode = 0400;
// Saves that find the name holding another file after they locked it start over so many times.
constexpr int MaxNameChanges = 8;

// Removes the regular file name from folder when no live process holds it and mayGo(fd) agrees. It is
// locked here first, so no save can take it up meanwhile; a save that makes such a name checks after its
// own lock that the name is still its file.
template <class MayGo> bool RemoveUnheld(int folder, const std::string& name, MayGo mayGo)
{
    int node = OpenRetrying(folder, name.c_str(), O_PATH | O_NOFOLLOW);
    if (node < 0)
        return false;
    bool removed = false;
    struct stat st {};
    if (fstat(node, &st) == 0 && S_ISREG(st.st_mode)) {
        int fd = Reopen(node, st, folder, name, O_RDONLY | O_NONBLOCK);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        struct stat named {};
        removed = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0 && mayGo(fd) &&
                  fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st) &&
                  unlinkat(folder, name.c_str(), 0) == 0;
        CloseHandle(fd);
    }
    close(node);
    return removed;
}

// Files that killed saves left in the folder go once they are provably their own and stale: a regular
// file of the user's with one name, of the temporary form with its own mark in it, and unlocked.
void RemoveStaleTemporaries(int folder)
{
    const int listing = OpenRetrying(folder, ".", O_RDONLY | O_DIRECTORY);
    if (listing < 0)
        return;
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return;
    }
    std::vector<std::string> found;
    while (const dirent* entry = readdir(dir))
        if (std::string_view(entry->d_name).starts_with(files::TemporaryPrefix))
            found.emplace_back(entry->d_name);
    closedir(dir);
    for (const auto& name : found)
        RemoveUnheld(folder, name, [&](int fd) {
            struct stat st {};
            return fstat(fd, &st) == 0 && st.st_uid == geteuid() && st.st_nlink == 1 &&
                   files::IsTemporaryNameOf(name, MarkOf(st));
        });
}

} // namespace

std::string files::LeftBackupOf(const std::string& name)
{
    TWalk w;
    if (Walk(name, w) != 0 || w.Node < 0)
        return {};
    const std::string backupName = BackupName(w.Name, NAME_MAX);
    int backup = OpenRegular(w.Folder, backupName);
    if (backup < 0)
        return {};
    struct stat st {};
    const bool spent = fstat(backup, &st) == 0 && (st.st_mode & 07777) == SpentBackupMode;
    int file = OpenRegular(w.Folder, w.Name);
    const bool differs = !spent && (file < 0 || !SameBytes(file, backup));
    CloseHandle(file);
    CloseHandle(backup);
    return differs ? ExpandFileName(w.FolderPath() + "/" + backupName) : std::string();
}

// A save through a temporary file that replaces the target, or in place behind a synced backup copy.
// The temporary file is made without a name where the system allows (O_TMPFILE), so that a kill leaves
// nothing; it gets one only for the moment of the replace.
struct TSafeSavePrivate::TFiles {
    int OpenTarget(TWalk& w);
    int CreateTemporary(unsigned mode);
    int NameTemporary(std::uint64_t replaced);
    void DropTemporary() noexcept;
    int KeepOldContent();
    void PrepareBackup();
    int WriteBackup();
    bool KeepMetadata();
    int ExchangeIntoPlace();
    bool Spent(int fd) const;

    std::string FName;
    std::string FTempName;        // in the target's folder; empty while it has none
    bool FTempUnnamed = false;    // the temporary file is an O_TMPFILE without a name yet
    std::string FBaseName;        // the final target's name within its folder
    std::string FFolderPath;      // the final target's folder, for messages
    int FFolder = -1;             // the final target's folder
    bool FFolderSyncable = false; // the folder could be opened for reading, so it can be synced
    int FTarget = -1;             // the existing target, locked
    struct stat FTargetStat {};   // of FTarget when it was locked
    int FTemp = -1;               // the temporary file, locked; in place, the backup copy
    bool FInPlace = false;
    bool FSignalsHeld = false;  // SIGTERM, SIGHUP and SIGINT wait until the save has ended
    std::uint64_t FFlushed = 0; // written bytes whose writeback has been started
    std::string FOld;           // in place: the file as it was, put back when the rewrite fails
    std::string FBackupName;    // in place: the backup copy's name beside the target
    bool FBackupMade = false;   // the backup copy holds the old text, synced, under its name
    bool FTorn = false;         // the target may hold neither text whole: only the backup has the old
    bool FTargetExists = false;
    unsigned FTargetMode = 0; // permission and set-id bits of the existing target
};

TSafeSavePrivate::TSafeSavePrivate(std::string name) : f(std::make_unique<TFiles>())
{
    f->FName = std::move(name);
}

TSafeSavePrivate::~TSafeSavePrivate() = default;

bool TSafeSavePrivate::InPlace() const
{
    return f->FInPlace;
}

// The name walked and the file it holds opened and locked: 0, an error, or Replaced when the name no
// longer holds that file once it is locked (another program replaced or removed it meanwhile).
int TSafeSavePrivate::TFiles::OpenTarget(TWalk& w)
{
    if (int error = Walk(FName, w))
        return error;
    if (w.Node < 0)
        return 0;
    // The type and owner are checked before the file is opened; opening it for writing then asks the
    // system whether it may be written: permissions, a read-only or immutable file. The descriptor
    // carries the lock that stands for "no sharing"; read access, so that the old text can be kept.
    if (int error = NotRegularError(w.Stat))
        return error;
    if (!Trusted(w.FolderStat, w.Stat))
        return EACCES;
    if ((FTarget = Reopen(w, O_RDWR | O_NONBLOCK)) < 0)
        return OpenError(errno);
    if (fstat(FTarget, &FTargetStat) != 0)
        return errno;
    if (int error = NotRegularError(FTargetStat))
        return error;
    if (int error = LockWhole(FTarget, F_WRLCK))
        return error;
    if (!NameHolds(w.Folder, w.Name, FTargetStat))
        return files::Replaced;
    ClearNonBlocking(FTarget);
    FTargetExists = true;
    FTargetMode = FTargetStat.st_mode & 07777;
    return 0;
}

void TSafeSavePrivate::Prepare()
{
    HoldSignals();
    f->FSignalsHeld = true;

    std::unique_ptr<TWalk> walk;
    for (int attempt = 0;; ++attempt) {
        walk = std::make_unique<TWalk>();
        const int error = f->OpenTarget(*walk);
        if (error == 0)
            break;
        if (error != files::Replaced || attempt == MaxNameChanges)
            ThrowCreateError(f->FName, error);
        // The name holds another file now: the save starts over from it.
        CloseHandle(f->FTarget);
    }
    TWalk& w = *walk;
    f->FBaseName = w.Name;
    f->FFolderPath = w.FolderPath();
    f->FFolder = OpenRetrying(w.Folder, ".", O_RDONLY | O_DIRECTORY);
    f->FFolderSyncable = f->FFolder >= 0;
    if (!f->FFolderSyncable) // a folder one may write but not list: no sync of it
        std::swap(f->FFolder, w.Folder);
    RemoveStaleTemporaries(f->FFolder);

    if (!f->FTargetExists) {
        if (int error = f->CreateTemporary(0666))
            ThrowCreateError(f->FName, error);
        return;
    }
    if (int error = f->CreateTemporary(0600))
        ThrowCreateError(f->FName, files::NoCopyBeside, error);
    // A rename would split hard links apart.
    f->FInPlace = f->FTargetStat.st_nlink > 1;
    if (!f->FInPlace && !f->KeepMetadata()) {
        f->DropTemporary(); // it may carry some of the target's attributes
        f->FInPlace = true;
    }
    if (f->FInPlace)
        f->PrepareBackup();
}

// A temporary file of the user's own in the target's folder, locked; mode as for a new file. Without a
// name where the file system allows; else under a fresh name of the temporary form, with its own mark
// once it exists.
int TSafeSavePrivate::TFiles::CreateTemporary(unsigned mode)
{
    int fd = OpenRetrying(FFolder, ".", O_TMPFILE | O_RDWR, static_cast<mode_t>(mode));
    if (fd >= 0) {
        // A name can be given to it only through /proc, where the user has no CAP_DAC_READ_SEARCH.
        char proc[40];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (faccessat(AT_FDCWD, proc, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            FTemp = fd;
            FTempUnnamed = true;
            return LockWhole(FTemp, F_WRLCK, false);
        }
        close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(files::TemporaryNameBits(), files::TemporaryNameBits());
        fd = OpenRetrying(FFolder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY,
                          static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // A save that cleans up stale files may have locked it first; it then takes the name away.
        const int error = LockWhole(fd, F_WRLCK, false);
        struct stat own {};
        const bool ours = error == 0 && fstat(fd, &own) == 0 && NameHolds(FFolder, name, own);
        if (!ours && (error == 0 || error == files::InUse)) {
            close(fd);
            continue;
        }
        FTemp = fd;
        FTempName = std::move(name);
        if (error != 0) {
            DropTemporary();
            return error;
        }
        // Named after itself, so that the sweep can tell it for a save's own.
        const std::string marked = TemporaryName(MarkOf(own), MarkOf(own));
        if (MoveToFreeName(FFolder, FTempName, marked) == 0)
            FTempName = marked;
        return 0;
    }
    return EEXIST;
}

// The temporary file under a name of the temporary form that carries its own mark and the mark of the
// file it replaces: 0 or the errno.
int TSafeSavePrivate::TFiles::NameTemporary(std::uint64_t replaced)
{
    struct stat own {};
    if (fstat(FTemp, &own) != 0)
        return errno;
    const std::string name = TemporaryName(MarkOf(own), replaced);
    if (FTempUnnamed) {
        if (int error = LinkUnnamed(FTemp, FFolder, name))
            return error;
        FTempUnnamed = false;
    } else if (FTempName != name) {
        if (int error = MoveToFreeName(FFolder, FTempName, name))
            return error;
    }
    FTempName = name;
    return 0;
}

void TSafeSavePrivate::TFiles::DropTemporary() noexcept
{
    if (!FTempName.empty() && FFolder >= 0)
        unlinkat(FFolder, FTempName.c_str(), 0);
    FTempName.clear();
    FTempUnnamed = false;
    CloseHandle(FTemp);
}

bool TSafeSavePrivate::TFiles::KeepMetadata()
{
    struct stat temp {};
    if (fstat(FTemp, &temp) != 0)
        return false;
    const struct stat& target = FTargetStat;
    // Owner first: a change of owner drops the set-id bits that the mode then puts back.
    if ((temp.st_uid != target.st_uid || temp.st_gid != target.st_gid) &&
        fchown(FTemp, target.st_uid, target.st_gid) != 0)
        return false;
    if (!CopyAttributes(FTarget, FTemp))
        return false;
    if (fchmod(FTemp, static_cast<mode_t>(FTargetMode)) != 0 || fstat(FTemp, &temp) != 0)
        return false;
    return (temp.st_mode & 07777) == FTargetMode && temp.st_uid == target.st_uid &&
           temp.st_gid == target.st_gid;
}

// In place, the file as it was is read into memory before its first byte changes: 0 or an error.
int TSafeSavePrivate::TFiles::KeepOldContent()
{
    struct stat st {};
    if (fstat(FTarget, &st) != 0)
        return errno;
    FOld.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < FOld.size()) {
        const ssize_t n = Retrying(
            [&] { return pread(FTarget, FOld.data() + got, FOld.size() - got, static_cast<off_t>(got)); });
        if (n < 0)
            return errno;
        if (n == 0)
            return files::ChangedWhileRead; // shrunk meanwhile, by a writer that takes no lock
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// A backup copy that a save marked once its new text was synced.
bool TSafeSavePrivate::TFiles::Spent(int fd) const
{
    struct stat st {};
    return fstat(fd, &st) == 0 && (st.st_mode & 07777) == SpentBackupMode && st.st_nlink == 1 &&
           (st.st_uid == geteuid() || st.st_uid == FTargetStat.st_uid);
}

// In place: the old text read, and a temporary file that becomes the backup copy, mode 0600: the file's
// owner's where it may be given away, else the user's. A backup that an earlier save left is taken away
// only when it holds exactly what the file holds; otherwise it may hold the only whole old text, and
// this save is refused, saying what the copy is.
void TSafeSavePrivate::TFiles::PrepareBackup()
{
    if (FTemp < 0) {
        if (int error = CreateTemporary(0600))
            ThrowCreateError(FName, files::NoCopyBeside, error);
    }
    [[maybe_unused]] const bool given = fchown(FTemp, FTargetStat.st_uid, FTargetStat.st_gid) == 0;
    if (int error = KeepOldContent())
        ThrowCreateError(FName, error);
    FBackupName = files::BackupName(FBaseName, NAME_MAX);
    const std::string backupPath = ExpandFileName(FFolderPath + "/" + FBackupName);
    if (faccessat(FFolder, FBackupName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            ThrowCreateError(FName, files::NoCopyBeside, errno);
    } else if (!RemoveUnheld(FFolder, FBackupName,
                             [&](int fd) { return Spent(fd) || HoldsExactly(fd, FOld); })) {
        files::ThrowBackupLeft(FName, backupPath);
    }
}

// The old text written to the backup copy, synced and given its name, and that name synced too, before
// the first byte of the target changes.
int TSafeSavePrivate::TFiles::WriteBackup()
{
    if (FBackupMade)
        return 0;
    if (int error = WriteAllAt(FTemp, FOld, 0))
        return error;
    if (int error = Sync(FTemp))
        return error;
    if (int error = FTempUnnamed ? LinkUnnamed(FTemp, FFolder, FBackupName)
                                 : MoveToFreeName(FFolder, FTempName, FBackupName))
        return error == EEXIST ? files::Created : error;
    FTempName.clear();
    FTempUnnamed = false;
    FBackupMade = true;
    // A folder that cannot be opened for reading cannot be synced alone: its whole file system is.
    return (FFolderSyncable ? fsync(FFolder) : syncfs(FTemp)) == 0 ? 0 : errno;
}

// A rewrite in place that failed half-way: the old bytes, kept in memory, go back where they were.
void TSafeSavePrivate::Restore() noexcept
{
    if (f->FTorn && WriteAllAt(f->FTarget, f->FOld, 0) == 0 &&
        ftruncate(f->FTarget, static_cast<off_t>(f->FOld.size())) == 0 && fsync(f->FTarget) == 0)
        f->FTorn = false;
}

std::string TSafeSavePrivate::OldTextKeptIn() const
{
    return f->FBackupMade && f->FTorn ? BackupPath() : std::string();
}

std::string TSafeSavePrivate::BackupPath() const
{
    return f->FBackupName.empty() ? std::string() : ExpandFileName(f->FFolderPath + "/" + f->FBackupName);
}

int TSafeSavePrivate::WriteTemporary(std::string_view bytes, std::uint64_t at)
{
    if (int error = WriteAllAt(f->FTemp, bytes, at))
        return error;
    // A text written in slices: the disk is set to work on each few megabytes while the rest is still
    // being made, so the sync at the end waits for less. Only a start; the sync reports any failure.
    constexpr std::uint64_t Writeback = std::uint64_t{8} << 20;
    const std::uint64_t written = at + bytes.size();
    if (written - f->FFlushed >= Writeback) {
        sync_file_range(f->FTemp, static_cast<off_t>(f->FFlushed), static_cast<off_t>(written - f->FFlushed),
                        SYNC_FILE_RANGE_WRITE);
        f->FFlushed = written;
    }
    return 0;
}

// The new extent is reserved before the first byte of the file changes, so a full disk fails here with
// the file untouched. A file system that cannot reserve is written all the same: the synced backup and
// the old text in memory stand behind it.
int TSafeSavePrivate::WriteInPlace(std::string_view bytes, std::uint64_t at)
{
    // No slice goes into a file that another program took the name from meanwhile.
    if (!NameHolds(f->FFolder, f->FBaseName, f->FTargetStat))
        return files::Replaced;
    if (int error = f->WriteBackup())
        return error;
    const int result = Retrying([&] {
        return fallocate(f->FTarget, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                         static_cast<off_t>(bytes.size()));
    });
    if (result != 0 && errno != EOPNOTSUPP)
        return errno;
    f->FTorn = true;
    return WriteAllAt(f->FTarget, bytes, at);
}

int TSafeSavePrivate::EndInPlace(std::uint64_t size)
{
    if (int error = f->WriteBackup()) // an empty text writes nothing, yet the truncation changes the file
        return error;
    f->FTorn = true;
    if (ftruncate(f->FTarget, static_cast<off_t>(size)) != 0 || fsync(f->FTarget) != 0)
        return errno;
    // Written into a file that another program took the name from: not saved, and put back.
    if (!NameHolds(f->FFolder, f->FBaseName, f->FTargetStat))
        return files::Replaced;
    f->FTorn = false;
    // Marked durably before it goes, so that no power cut brings it back unmarked to stop the next save.
    if (fchmod(f->FTemp, SpentBackupMode) == 0)
        fsync(f->FTemp);
    return 0;
}

// The temporary file and the target trade names in one step, so the name gets the new text only while
// it still held the locked target; else they trade back. 0, Replaced, or EINVAL where the file system
// cannot trade names.
int TSafeSavePrivate::TFiles::ExchangeIntoPlace()
{
    if (renameat2(FFolder, FTempName.c_str(), FFolder, FBaseName.c_str(), RENAME_EXCHANGE) != 0)
        return errno == ENOENT ? files::Replaced : errno;
    if (NameHolds(FFolder, FTempName, FTargetStat)) {
        unlinkat(FFolder, FTempName.c_str(), 0); // the old file, under the temporary name
        FTempName.clear();
        return 0;
    }
    renameat2(FFolder, FTempName.c_str(), FFolder, FBaseName.c_str(), RENAME_EXCHANGE);
    return files::Replaced;
}

int TSafeSavePrivate::Replace()
{
    // Writing drops set-id bits and file capabilities of an unprivileged writer: put them back.
    if (f->FTargetExists && !f->KeepMetadata())
        return EPERM;
    if (int error = Sync(f->FTemp))
        return error;
    if (!f->FTargetExists) {
        // A new file takes a name that nothing has, or the save says who took it.
        int error = f->FTempUnnamed ? LinkUnnamed(f->FTemp, f->FFolder, f->FBaseName)
                                    : MoveToFreeName(f->FFolder, f->FTempName, f->FBaseName);
        if (error != 0)
            return error == EEXIST ? files::Created : error;
        f->FTempName.clear();
        f->FTempUnnamed = false;
        return 0;
    }
    if (int error = f->NameTemporary(MarkOf(f->FTargetStat)))
        return error;
    const int error = f->ExchangeIntoPlace();
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    if (!NameHolds(f->FFolder, f->FBaseName, f->FTargetStat))
        return files::Replaced;
    if (renameat(f->FFolder, f->FTempName.c_str(), f->FFolder, f->FBaseName.c_str()) != 0)
        return errno;
    f->FTempName.clear();
    return 0;
}

// The file at the name is the one written: the temporary file where it replaced the target.
TFileStamp TSafeSavePrivate::SavedStamp() const
{
    struct stat st {};
    const int saved = f->FInPlace ? f->FTarget : f->FTemp;
    return fstat(saved, &st) == 0 ? StampFrom(st) : TFileStamp{};
}

int TSafeSavePrivate::SyncFolder() noexcept
{
    return f->FFolderSyncable && fsync(f->FFolder) != 0 ? errno : 0;
}

// The backup copy goes once the file holds the new text, synced; the removal is synced too, so that a
// power cut cannot bring the copy back to stop the next save.
int TSafeSavePrivate::DropBackup() noexcept
{
    if (!f->FBackupMade)
        return 0;
    f->FBackupMade = false;
    if (unlinkat(f->FFolder, f->FBackupName.c_str(), 0) != 0)
        return errno;
    return (f->FFolderSyncable ? fsync(f->FFolder) : syncfs(f->FTarget)) == 0 ? 0 : errno;
}

void TSafeSavePrivate::Discard() noexcept
{
    f->FOld = std::string();
    // The backup copy goes once the file holds a whole text again; else it holds the only whole old text.
    if (f->FBackupMade && !f->FTorn)
        unlinkat(f->FFolder, f->FBackupName.c_str(), 0);
    f->FBackupMade = false;
    f->FBackupName.clear();
    f->DropTemporary();
    CloseHandle(f->FTarget);
    CloseHandle(f->FFolder);
    if (f->FSignalsHeld) {
        f->FSignalsHeld = false;
        ReleaseSignals();
    }
}
