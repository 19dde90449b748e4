#pragma once
// Private to the POSIX file layer: what its parts do with descriptors. Every call that a signal can
// interrupt is made again (Retrying); errors are errno values or the portable half's own reasons.
#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace posixfiles {

// The call made again while a signal interrupts it: its result, errno set where it failed.
template <class Call> auto Retrying(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

void CloseHandle(int& fd) noexcept;
// openat with O_CLOEXEC: the descriptor, or -1 with errno.
int OpenRetrying(int folder, const char* path, int flags, mode_t mode = 0);
// A regular file of folder opened for reading without following a link or blocking; -1 where there is
// none.
int OpenRegular(int folder, const std::string& name);
void ClearNonBlocking(int fd);

// 0 when the whole file is locked, or when its file system keeps no locks (it is then used unlocked);
// InUse when another program holds a lock that this one conflicts with, else the errno. The OFD lock
// meets other programs' fcntl() and lockf() locks; with flock() as well, where that is a lock of its
// own, it meets theirs too.
int LockWhole(int fd, int type, bool withFlock = true);

// Directories say so; a FIFO, socket or device is not a regular file.
int NotRegularError(const struct stat& st);
// An open's errno as a reason: open() gives ENXIO for a socket and for a FIFO without a reader.
int OpenError(int error);
bool SameFile(const struct stat& a, const struct stat& b);
// What the kernel's protected_symlinks and protected_regular guard, whatever they are set to: in a
// sticky folder that others may write, only a link or file of the user's own or of the folder's owner
// is followed or written.
bool Trusted(const struct stat& folder, const struct stat& entry);
// The stamp of the file st describes.
TFileStamp StampFrom(const struct stat& st);
// The mark of a file in the names of temporary files.
std::uint64_t MarkOf(const struct stat& st);
// True while name in folder is the file st describes.
bool NameHolds(int folder, const std::string& name, const struct stat& st);

// All of bytes written at offset at: 0 or the errno.
int WriteAllAt(int fd, std::string_view bytes, std::uint64_t at);
// 0 or the errno of fsync.
int Sync(int fd);
// True when the file holds exactly these bytes.
bool HoldsExactly(int fd, std::string_view bytes);
// True when the two open files hold the same bytes.
bool SameBytes(int a, int b);

// from takes the name to in the same folder where nothing has it: 0 or the errno.
int MoveToFreeName(int folder, const std::string& from, const std::string& to);
// A file without a name (O_TMPFILE) given one where nothing has it: 0 or the errno.
int LinkUnnamed(int fd, int folder, const std::string& name);

} // namespace posixfiles
