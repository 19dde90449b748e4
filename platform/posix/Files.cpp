// File access over POSIX: open() with non-blocking OFD locks standing for the share modes, and a save
// through a temporary file (or, where a rename would change what others rely on, in place after the space
// is reserved), so that a failed save never costs the old file.
#include "platform/Files.h"

#include "platform/Memory.h"
#include "platform/SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Symlinks followed when the final target of a save is looked for, as the kernel's own limit.
constexpr int MaxSymlinkHops = 40;

[[noreturn]] void ThrowOpenError(std::string_view name, int error)
{
    throw EFOpenError("Cannot open file \"" + ExpandFileName(name) + "\". " + SysErrorMessage(error));
}

[[noreturn]] void ThrowCreateError(std::string_view name, int error)
{
    throw EFCreateError("Cannot create file \"" + ExpandFileName(name) + "\". " + SysErrorMessage(error));
}

void CloseHandle(int& fd) noexcept
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// 0 when the whole file is locked, or when its file system keeps no locks (it is then used unlocked);
// otherwise the errno of the refusal, as a sharing violation.
int LockWhole(int fd, int type)
{
    struct flock lock {};
    lock.l_type = static_cast<short>(type);
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP)
            return 0;
        return errno;
    }
    return 0;
}

// Directories say so; a FIFO, socket or device gets ENXIO, which open() itself gives for a socket and
// for a FIFO without a reader.
int NotRegularError(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

void ClearNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The last symlinks of path followed to the name that open(O_CREAT) would create or open; the folders on
// the way are left to the kernel. 0 or an errno.
int ResolveFinalName(std::string& path)
{
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (hops == MaxSymlinkHops)
            return ELOOP;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
        for (;;) {
            ssize_t n = readlink(path.c_str(), link.data(), link.size());
            if (n < 0)
                return errno;
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        if (link.empty())
            return ENOENT;
        if (link.front() == '/')
            path = std::move(link);
        else
            path = path.substr(0, path.rfind('/') + 1).append(link); // npos + 1 == 0: no folder part
    }
}

std::vector<std::string> ListAttributes(int fd, int& error)
{
    error = 0;
    std::string names;
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno != ENOTSUP)
                error = errno;
            return {};
        }
        names.resize(static_cast<std::size_t>(size));
        size = flistxattr(fd, names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE) {
            error = errno;
            return {};
        }
    }
    std::vector<std::string> list;
    for (std::size_t pos = 0; pos < names.size();) {
        std::size_t end = names.find('\0', pos);
        if (end == std::string::npos)
            end = names.size();
        if (end > pos)
            list.emplace_back(names, pos, end - pos);
        pos = end + 1;
    }
    return list;
}

bool CopyAttribute(int from, int to, const std::string& name)
{
    std::string value;
    for (;;) {
        ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        size = fgetxattr(from, name.c_str(), value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    return fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
}

// The extended attributes of from, POSIX ACLs included, made exactly those of to.
bool CopyAttributes(int from, int to)
{
    int error = 0;
    const std::vector<std::string> wanted = ListAttributes(from, error);
    if (error != 0)
        return false;
    for (const auto& name : wanted)
        if (!CopyAttribute(from, to, name))
            return false;
    const std::vector<std::string> present = ListAttributes(to, error);
    if (error != 0)
        return false;
    for (const auto& name : present) {
        bool keep = false;
        for (const auto& w : wanted)
            keep = keep || w == name;
        if (!keep && fremovexattr(to, name.c_str()) != 0)
            return false;
    }
    return true;
}

std::string TemporaryName()
{
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::uint64_t counter = 0;
        bits = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(std::time(nullptr)) ^
               (++counter * 0x9E3779B97F4A7C15u);
    }
    char name[32];
    std::snprintf(name, sizeof name, ".fayly-save-%012llx",
                  static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFu));
    return name;
}

} // namespace

std::string ExpandFileName(std::string_view name)
{
    if (name.empty())
        return {};
    std::string full;
    if (name.front() != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        if (cwd == nullptr || cwd.get()[0] != '/')
            return {};
        full = cwd.get();
        full += '/';
    }
    full += name;

    std::vector<std::string_view> segments;
    std::string_view rest(full);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string result;
    for (auto segment : segments) {
        result += '/';
        result += segment;
    }
    if (result.empty() || name.back() == '/')
        result += '/';
    return result;
}

std::string SysErrorMessage(int error)
{
    char buffer[256];
    std::string text = strerror_r(error, buffer, sizeof buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.'))
        text.pop_back();
    return text;
}

TFileReader::TFileReader(std::string_view fileName)
{
    const std::string name(fileName);
    if (name.find('\0') != std::string::npos)
        ThrowOpenError(fileName, EINVAL);
    // Non-blocking so that a FIFO without a writer cannot stop the open.
    int fd = OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        ThrowOpenError(fileName, errno);
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : NotRegularError(st);
    if (error == 0)
        error = LockWhole(fd, F_RDLCK);
    if (error != 0) {
        CloseHandle(fd);
        ThrowOpenError(fileName, error);
    }
    ClearNonBlocking(fd);
    FHandle = fd;
    FSize = static_cast<std::uint64_t>(st.st_size);
}

TFileReader::~TFileReader()
{
    CloseHandle(FHandle);
}

std::string TFileReader::ReadAll()
{
    std::string data = BigString(static_cast<std::size_t>(FSize));
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = pread(FHandle, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError("Stream read error");
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
}

void TSafeSave::Prepare()
{
    if (FName.empty())
        ThrowCreateError(FName, ENOENT);
    if (FName.find('\0') != std::string::npos)
        ThrowCreateError(FName, EINVAL);

    // Opening the target for writing asks the system whether it may be written: permissions, a read-only
    // or immutable file, a directory. The descriptor carries the lock that stands for "no sharing".
    struct stat st {};
    // Read access too, where there is any, so that a rewrite in place can keep the old content.
    FTarget = OpenRetrying(FName.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (FTarget < 0 && errno == EACCES)
        FTarget = OpenRetrying(FName.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (FTarget >= 0) {
        int error = fstat(FTarget, &st) != 0 ? errno : NotRegularError(st);
        if (error == 0)
            error = LockWhole(FTarget, F_WRLCK);
        if (error != 0)
            ThrowCreateError(FName, error);
        ClearNonBlocking(FTarget);
        FTargetExists = true;
        FTargetMode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        ThrowCreateError(FName, errno);
    }

    std::string path = FName;
    if (int error = ResolveFinalName(path))
        ThrowCreateError(FName, error);
    std::size_t slash = path.rfind('/');
    FBaseName = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (FBaseName.empty() || FBaseName == "." || FBaseName == "..")
        ThrowCreateError(FName, EISDIR);

    FFolder = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FFolderSyncable = FFolder >= 0;
    if (FFolder < 0 && errno == EACCES) // a folder one may write but not list: no sync of it
        FFolder = OpenRetrying(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0)
        ThrowCreateError(FName, errno);

    if (!FTargetExists) {
        if (int error = CreateTemporary(0666))
            ThrowCreateError(FName, error);
        return;
    }
    // A rename would split hard links apart, and must replace exactly the file that is locked.
    struct stat named {};
    bool same = fstatat(FFolder, FBaseName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == st.st_dev && named.st_ino == st.st_ino;
    if (!same || st.st_nlink > 1 || CreateTemporary(0600) != 0) {
        FInPlace = true;
        return;
    }
    if (!KeepMetadata()) {
        DropTemporary();
        FInPlace = true;
    }
}

int TSafeSave::CreateTemporary(unsigned mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName();
        int fd = openat(FFolder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            return errno;
        }
        FTemp = fd;
        FTempName = std::move(name);
        if (int error = LockWhole(FTemp, F_WRLCK)) {
            DropTemporary();
            return error;
        }
        return 0;
    }
    return EEXIST;
}

void TSafeSave::DropTemporary() noexcept
{
    if (!FTempName.empty() && FFolder >= 0)
        unlinkat(FFolder, FTempName.c_str(), 0);
    FTempName.clear();
    CloseHandle(FTemp);
}

bool TSafeSave::KeepMetadata()
{
    struct stat target {};
    struct stat temp {};
    if (fstat(FTarget, &target) != 0 || fstat(FTemp, &temp) != 0)
        return false;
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

// A rewrite in place that failed half-way: the old bytes, kept in memory, go back where they were.
void TSafeSave::RestoreInPlace() noexcept
{
    std::string_view old = FOld;
    off_t at = 0;
    while (!old.empty()) {
        ssize_t n = pwrite(FTarget, old.data(), old.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        old.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    if (ftruncate(FTarget, static_cast<off_t>(FOld.size())) == 0)
        fsync(FTarget);
}

// In place, the file as it was is read into memory before its first byte changes.
void TSafeSave::KeepOldContent()
{
    if (FTouched)
        return;
    struct stat st {};
    if (fstat(FTarget, &st) != 0)
        Fail();
    FOld.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < FOld.size()) {
        ssize_t n = pread(FTarget, FOld.data() + got, FOld.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail();
        got += static_cast<std::size_t>(n);
    }
    FTouched = true;
}

void TSafeSave::Write(std::string_view bytes)
{
    if (FFailed || FCommitted)
        Fail();
    if (bytes.empty())
        return;
    const int fd = FInPlace ? FTarget : FTemp;
    if (FInPlace) {
        KeepOldContent();
        // The whole new extent is reserved before the first byte of the file changes, so a full disk
        // fails here with the file untouched. Without reservation no byte is risked.
        int result;
        do
            result = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(FWritten),
                               static_cast<off_t>(bytes.size()));
        while (result != 0 && errno == EINTR);
        if (result != 0)
            Fail();
    }
    while (!bytes.empty()) {
        ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(FWritten));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail();
        bytes.remove_prefix(static_cast<std::size_t>(n));
        FWritten += static_cast<std::uint64_t>(n);
    }
    // A text written in slices: the disk is set to work on each few megabytes while the rest is still
    // being made, so the sync at the end waits for less. Only a start; the sync reports any failure.
    constexpr std::uint64_t Writeback = std::uint64_t{8} << 20;
    if (!FInPlace && FWritten - FFlushed >= Writeback) {
        sync_file_range(fd, static_cast<off_t>(FFlushed), static_cast<off_t>(FWritten - FFlushed),
                        SYNC_FILE_RANGE_WRITE);
        FFlushed = FWritten;
    }
}

void TSafeSave::Commit()
{
    if (FFailed || FCommitted)
        Fail();
    if (FInPlace) {
        KeepOldContent(); // an empty text writes nothing, yet the truncation changes the file
        if (ftruncate(FTarget, static_cast<off_t>(FWritten)) != 0 || fsync(FTarget) != 0)
            Fail();
        FCommitted = true;
        FOld = std::string();
        Discard();
        return;
    }
    // Writing drops set-id bits and file capabilities of an unprivileged writer: put them back.
    if (FTargetExists && !KeepMetadata())
        Fail();
    if (fsync(FTemp) != 0)
        Fail();
    int renamed = FTargetExists
                      ? renameat(FFolder, FTempName.c_str(), FFolder, FBaseName.c_str())
                      : renameat2(FFolder, FTempName.c_str(), FFolder, FBaseName.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !FTargetExists && errno == EINVAL) // a file system without RENAME_NOREPLACE
        renamed = renameat(FFolder, FTempName.c_str(), FFolder, FBaseName.c_str());
    if (renamed != 0)
        Fail();
    FTempName.clear();
    FCommitted = true;
    // The text is in place now; a folder that cannot be synced is still reported.
    if (FFolderSyncable && fsync(FFolder) != 0)
        Fail();
    Discard();
}

void TSafeSave::Discard() noexcept
{
    DropTemporary();
    CloseHandle(FTarget);
    CloseHandle(FFolder);
}
