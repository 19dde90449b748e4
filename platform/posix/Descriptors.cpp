// What the POSIX file layer does with descriptors: opens, locks, the checks of what a descriptor or a
// name stands for, writes and syncs, and the moves of names within a folder.
#include "platform/Files_p.h"
#include "platform/posix/Descriptors_p.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace posixfiles {

namespace {

// Where flock() is kept as an fcntl() lock, which the OFD lock already is.
constexpr long SMB2_MAGIC = 0xFE534D42;
constexpr long CIFS_MAGIC = 0xFF534D42;

// Nanoseconds in one number: 2 s and 5 ns give 2000000005.
constexpr std::int64_t Ticks(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

// Setting fd to -1 makes a second call do nothing.
void CloseHandle(int& fd) noexcept
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int OpenRetrying(int folder, const char* path, int flags, mode_t mode)
{
    return Retrying([&] { return openat(folder, path, flags | O_CLOEXEC, mode); });
}

// O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW refuses a
// symbolic link as the last part of the name. The type is checked on the open descriptor, so a
// later change of the name cannot affect it. The descriptor returned is still non-blocking.
int OpenRegular(int folder, const std::string& name)
{
    int fd = OpenRetrying(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
        CloseHandle(fd);
    return fd;
}

void ClearNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int LockWhole(int fd, int type, bool withFlock)
{
    // Start and length stay 0, which covers the whole file, including what is appended later.
    struct flock lock {};
    lock.l_type = static_cast<short>(type);
    lock.l_whence = SEEK_SET;
    if (Retrying([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
        if (errno != EINVAL && errno != ENOLCK && errno != EOPNOTSUPP) // else a file system without locks
            return errno == EAGAIN || errno == EACCES ? files::InUse : errno;
    }
    struct statfs fs {};
    if (!withFlock || fstatfs(fd, &fs) != 0 || fs.f_type == NFS_SUPER_MAGIC || fs.f_type == SMB2_MAGIC ||
        fs.f_type == CIFS_MAGIC)
        return 0;
    // Only a conflicting lock counts as a failure here; after any other error the result is 0 and
    // the descriptor goes on with what the first step achieved. F_WRLCK asks for an exclusive
    // lock, any other type for a shared one.
    if (Retrying([&] { return flock(fd, (type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB); }) != 0)
        return errno == EWOULDBLOCK ? files::InUse : 0;
    return 0;
}

int NotRegularError(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : files::NotRegular;
}

// Opening a socket by its name fails with ENXIO, as does opening a FIFO for writing without
// blocking while nobody reads it.
int OpenError(int error)
{
    return error == ENXIO ? files::NotRegular : error;
}

// Inode numbers repeat across file systems, so the device has to match too.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The owner matters only in a folder that is both sticky and writable by everyone, such as one of
// mode 1777: there the entry must belong to the effective user or to the folder's owner.
bool Trusted(const struct stat& folder, const struct stat& entry)
{
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// The change time is kept beside the modification time because a program can set the latter back,
// which itself moves the former.
TFileStamp StampFrom(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), Ticks(st.st_mtim), Ticks(st.st_ctim)};
}

std::uint64_t MarkOf(const struct stat& st)
{
    return files::FileMark(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

// A symbolic link under that name is compared as itself, so one that points to the file gives
// false.
bool NameHolds(int folder, const std::string& name, const struct stat& st)
{
    struct stat named {};
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st);
}

// A write may take fewer bytes than offered: if 4 of 10 bytes go in at 100, the other 6 follow at
// 104. A write of nothing ends with EIO, as the loop would otherwise never finish.
int WriteAllAt(int fd, std::string_view bytes, std::uint64_t at)
{
    while (!bytes.empty()) {
        const ssize_t n =
            Retrying([&] { return pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)); });
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int Sync(int fd)
{
    return fsync(fd) == 0 ? 0 : errno;
}

bool HoldsExactly(int fd, std::string_view bytes)
{
    char buffer[65536];
    for (std::uint64_t at = 0;;) {
        const ssize_t n = Retrying([&] { return pread(fd, buffer, sizeof buffer, static_cast<off_t>(at)); });
        if (n < 0)
            return false;
        if (n == 0)
            return at == bytes.size();
        const auto got = static_cast<std::size_t>(n);
        // The length is compared first, so that memcmp never reads past the end of bytes.
        if (at + got > bytes.size() || std::memcmp(buffer, bytes.data() + at, got) != 0)
            return false;
        at += got;
    }
}

bool SameBytes(int a, int b)
{
    static constexpr std::size_t Chunk = 65536;
    std::string x(Chunk, '\0');
    std::string y(Chunk, '\0');
    for (off_t at = 0;;) {
        const ssize_t m = Retrying([&] { return pread(a, x.data(), Chunk, at); });
        const ssize_t n = Retrying([&] { return pread(b, y.data(), Chunk, at); });
        // Reads of different length count as a difference, which also keeps one offset valid for
        // both files.
        if (m < 0 || n < 0 || m != n)
            return false;
        if (m == 0)
            return true;
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(m)) != 0)
            return false;
        at += m;
    }
}

int MoveToFreeName(int folder, const std::string& from, const std::string& to)
{
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL) // else a file system without RENAME_NOREPLACE: a link does the same
        return errno;
    // Like the rename, linkat fails with EEXIST when the new name is taken. Until the old name is
    // removed, the file has both.
    if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return errno;
    unlinkat(folder, from.c_str(), 0);
    return 0;
}

// Gives a name to an open file that may have none, through its entry in procfs. AT_SYMLINK_FOLLOW
// is needed to link the file behind that entry and not the entry itself; an existing name is not
// replaced.
int LinkUnnamed(int fd, int folder, const std::string& name)
{
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

} // namespace posixfiles
