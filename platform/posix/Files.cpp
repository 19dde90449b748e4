// File access over POSIX. Names are walked one part at a time by descriptor (O_PATH, O_NOFOLLOW), as the
// kernel walks them but with its guards for shared folders always on, and only a regular file is ever
// opened. Non-blocking OFD locks, and flock() locks beside them, stand for the share modes. A save goes
// through a temporary file or, where a rename would change what others rely on, rewrites the file in place
// behind a synced backup copy, so that neither a failure nor a kill costs the old text; it checks that the
// name still holds the file it locked, so that another program's replace is never saved into.
#include "platform/Files_p.h"
#include "platform/SysUtils.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Symlinks followed on the way to a file, as the kernel's own limit.
constexpr int MaxSymlinkHops = 40;
using files::TemporaryName;
// The mode of a backup copy once the new text is synced: a kill before the copy goes leaves it marked
// as no longer needed, and the next save takes it away.
constexpr mode_t SpentBackupMode = 0400;
// Saves that find the name holding another file after they locked it start over so many times.
constexpr int MaxNameChanges = 8;
// Where flock() is kept as an fcntl() lock, which the OFD lock already is.
constexpr long SMB2_MAGIC = 0xFE534D42;
constexpr long CIFS_MAGIC = 0xFF534D42;

void CloseHandle(int& fd) noexcept
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int OpenRetrying(int folder, const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = openat(folder, path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool Refused(int error)
{
    return error == EAGAIN || error == EACCES || error == EWOULDBLOCK;
}

// 0 when the whole file is locked, or when its file system keeps no locks (it is then used unlocked);
// InUse when another program holds a lock that this one conflicts with, else the errno. The OFD lock
// meets other programs' fcntl() and lockf() locks; with flock() as well, where that is a lock of its
// own, it meets theirs too.
int LockWhole(int fd, int type, bool withFlock = true)
{
    struct flock lock {};
    lock.l_type = static_cast<short>(type);
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP)
            break;
        return Refused(errno) ? files::InUse : errno;
    }
    struct statfs fs {};
    if (!withFlock || fstatfs(fd, &fs) != 0 || fs.f_type == NFS_SUPER_MAGIC || fs.f_type == SMB2_MAGIC ||
        fs.f_type == CIFS_MAGIC)
        return 0;
    while (flock(fd, (type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? files::InUse : 0;
    }
    return 0;
}

// Directories say so; a FIFO, socket or device is not a regular file.
int NotRegularError(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : files::NotRegular;
}

// An open's errno as a reason: open() gives ENXIO for a socket and for a FIFO without a reader.
int OpenError(int error)
{
    return error == ENXIO ? files::NotRegular : error;
}

std::uint64_t MarkOf(const struct stat& st)
{
    return files::FileMark(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

void ClearNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the kernel's protected_symlinks and protected_regular guard, whatever they are set to: in a
// sticky folder that others may write, only a link or file of the user's own or of the folder's owner
// is followed or written.
bool Trusted(const struct stat& folder, const struct stat& entry)
{
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// A name walked to its end: the folder that holds the last part, that part, and what it names (Node is
// -1 when nothing has that name yet). Every descriptor is O_PATH, which opens nothing that could act.
struct TWalk {
    int Folder = -1;
    int Node = -1;
    std::string Name;
    std::vector<std::string> FolderParts; // the folder's absolute path, for messages
    struct stat Stat {};                  // of Node
    struct stat FolderStat {};

    TWalk() = default;
    ~TWalk()
    {
        CloseHandle(Folder);
        CloseHandle(Node);
    }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    std::string FolderPath() const
    {
        std::string path;
        for (const auto& part : FolderParts)
            path += '/' + part;
        return path.empty() ? "/" : path;
    }
};

// The non-empty parts of text between separators.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find(separator, pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > pos)
            parts.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// The parts of text put on the stack of parts still to walk, its first part on top. A final slash
// stands for ".": the name must then be a folder.
void PushParts(std::vector<std::string>& parts, std::string_view text)
{
    std::vector<std::string> mine = Split(text, '/');
    if (mine.empty() || text.back() == '/')
        mine.emplace_back(".");
    parts.insert(parts.end(), mine.rbegin(), mine.rend());
}

// The text of the symlink that node stands for.
int ReadLink(int node, std::size_t sizeHint, std::string& link)
{
    link.assign(sizeHint > 0 && sizeHint < PATH_MAX ? sizeHint + 1 : 256, '\0');
    for (;;) {
        const ssize_t n = readlinkat(node, "", link.data(), link.size());
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) < link.size()) {
            link.resize(static_cast<std::size_t>(n));
            return 0;
        }
        if (link.size() >= PATH_MAX)
            return ENAMETOOLONG;
        link.resize(link.size() * 2);
    }
}

// Moves the walk into the folder that a part names: ".." goes up, anything else down.
void EnterFolder(TWalk& w, int folder, const std::string& part)
{
    CloseHandle(w.Folder);
    w.Folder = folder;
    if (part == "..") {
        if (!w.FolderParts.empty())
            w.FolderParts.pop_back();
    } else if (part != ".") {
        w.FolderParts.push_back(part);
    }
}

// The name walked as open() walks it, each step by descriptor so that nothing can be swapped between a
// check and its use: 0 or the errno the kernel would give.
int Walk(std::string_view name, TWalk& w)
{
    if (name.empty())
        return ENOENT;
    if (name.size() >= PATH_MAX)
        return ENAMETOOLONG;
    if (name.front() != '/')
        w.FolderParts = Split(ExpandFileName("."), '/');
    w.Folder = OpenRetrying(AT_FDCWD, name.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY);
    if (w.Folder < 0)
        return errno;
    std::vector<std::string> parts;
    PushParts(parts, name);
    for (int hops = 0;;) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        const bool last = parts.empty();
        if (fstat(w.Folder, &w.FolderStat) != 0)
            return errno;
        int node = OpenRetrying(w.Folder, part.c_str(), O_PATH | O_NOFOLLOW);
        if (node < 0) {
            if (errno == ENOENT && last) {
                w.Name = part;
                return 0;
            }
            return errno;
        }
        struct stat st {};
        if (fstat(node, &st) != 0) {
            const int error = errno;
            close(node);
            return error;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string link;
            int error = ++hops > MaxSymlinkHops ? ELOOP
                        : !Trusted(w.FolderStat, st)
                            ? EACCES
                            : ReadLink(node, static_cast<std::size_t>(st.st_size), link);
            close(node);
            if (error == 0 && link.empty())
                error = ENOENT;
            if (error != 0)
                return error;
            if (link.front() == '/') {
                const int root = OpenRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
                if (root < 0)
                    return errno;
                EnterFolder(w, root, ".");
                w.FolderParts.clear();
            }
            PushParts(parts, link);
            continue;
        }
        if (last) {
            w.Name = part;
            w.Node = node;
            w.Stat = st;
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(node);
            return ENOTDIR;
        }
        EnterFolder(w, node, part);
    }
}

// The file that a path descriptor stands for, opened for real: through /proc, so that its name is not
// looked up again. Where /proc is missing, by the name without following a link, and only while that
// name still holds the same file.
int Reopen(int node, const struct stat& st, int folder, const std::string& name, int flags)
{
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", node);
    int fd = OpenRetrying(AT_FDCWD, proc, flags | O_NOCTTY);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = OpenRetrying(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat opened {};
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !SameFile(opened, st))) {
        close(fd);
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

int Reopen(const TWalk& w, int flags)
{
    return Reopen(w.Node, w.Stat, w.Folder, w.Name, flags);
}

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

// 0 or the errno.
int WriteAllAt(int fd, std::string_view bytes, std::uint64_t at)
{
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return 0;
}

// 0 or the errno of fsync.
int Sync(int fd)
{
    return fsync(fd) == 0 ? 0 : errno;
}

// True when the file holds exactly these bytes.
bool HoldsExactly(int fd, std::string_view bytes)
{
    char buffer[65536];
    std::uint64_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return at == bytes.size();
        const auto got = static_cast<std::size_t>(n);
        if (at + got > bytes.size() || std::memcmp(buffer, bytes.data() + at, got) != 0)
            return false;
        at += got;
    }
}

// from takes the name to in the same folder where nothing has it: 0 or the errno.
int MoveToFreeName(int folder, const std::string& from, const std::string& to)
{
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL) // else a file system without RENAME_NOREPLACE: a link does the same
        return errno;
    if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return errno;
    unlinkat(folder, from.c_str(), 0);
    return 0;
}

// A file without a name (O_TMPFILE) given one where nothing has it: 0 or the errno.
int LinkUnnamed(int fd, int folder, const std::string& name)
{
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// True while name in folder is the file st describes.
bool NameHolds(int folder, const std::string& name, const struct stat& st)
{
    struct stat named {};
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st);
}

// SIGTERM, SIGHUP and SIGINT during a save are noted and delivered again once it has ended, so that the
// save completes or is undone before the process goes: the end it would have had, only later. Saves run
// on the one UI thread; the actions are the whole process's, so whichever thread gets the signal notes it.
// SIGXFSZ is ignored meanwhile: a file-size limit then fails the write (EFBIG) instead of the process.
constexpr int HeldSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction PreviousActions[std::size(HeldSignals)];
struct sigaction PreviousFileSizeAction;
std::atomic<int> PendingSignal{0};
int HoldDepth = 0;

extern "C" void NoteSignal(int signal)
{
    PendingSignal.store(signal);
}

void HoldSignals()
{
    if (HoldDepth++ > 0)
        return;
    struct sigaction note {};
    note.sa_handler = NoteSignal;
    note.sa_flags = SA_RESTART;
    sigfillset(&note.sa_mask);
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i)
        sigaction(HeldSignals[i], &note, &PreviousActions[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &PreviousFileSizeAction);
}

// The previous actions back; a noted signal is raised again under them (one ignored before stays so).
void ReleaseSignals()
{
    if (--HoldDepth > 0)
        return;
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i)
        sigaction(HeldSignals[i], &PreviousActions[i], nullptr);
    sigaction(SIGXFSZ, &PreviousFileSizeAction, nullptr);
    if (const int signal = PendingSignal.exchange(0))
        raise(signal);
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
    return Split(names, '\0');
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

namespace files {

const std::string_view PathDelimiters = "/";

std::string SystemErrorText(int error)
{
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

int InvalidNameError()
{
    return EINVAL;
}

std::uint64_t TemporaryNameBits()
{
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::uint64_t counter = 0;
        bits = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(std::time(nullptr)) ^
               (++counter * 0x9E3779B97F4A7C15u);
    }
    return bits;
}

} // namespace files

using files::ThrowCreateError;
using files::ThrowOpenError;

namespace {

constexpr std::int64_t Ticks(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

TFileStamp StampFrom(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), Ticks(st.st_mtim), Ticks(st.st_ctim)};
}

} // namespace

bool files::StampOf(const std::string& name, TFileStamp& stamp)
{
    struct stat st {};
    if (stat(name.c_str(), &st) != 0)
        return false;
    stamp = StampFrom(st);
    return true;
}

namespace {

// A regular file of folder opened for reading without following a link or blocking; -1 where there is
// none.
int OpenRegular(int folder, const std::string& name)
{
    int fd = OpenRetrying(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
        CloseHandle(fd);
    return fd;
}

// True when the two open files hold the same bytes.
bool SameBytes(int a, int b)
{
    static constexpr std::size_t Chunk = 65536;
    std::string x(Chunk, '\0');
    std::string y(Chunk, '\0');
    for (off_t at = 0;;) {
        const ssize_t m = pread(a, x.data(), Chunk, at);
        const ssize_t n = pread(b, y.data(), Chunk, at);
        if (m < 0 || n < 0 || m != n)
            return false;
        if (m == 0)
            return true;
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(m)) != 0)
            return false;
        at += m;
    }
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

// The descriptor carries an OFD read lock (and a shared flock), so that others may only read.
TFileReaderPrivate::TFileReaderPrivate(const std::string& name)
{
    TWalk w;
    int error = Walk(name, w);
    if (error == 0)
        error = w.Node < 0 ? ENOENT : NotRegularError(w.Stat);
    if (error != 0)
        ThrowOpenError(name, error);
    // Non-blocking: should a FIFO take the name meanwhile, it cannot stop the open.
    int fd = Reopen(w, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        ThrowOpenError(name, OpenError(errno));
    struct stat st {};
    error = fstat(fd, &st) != 0 ? errno : NotRegularError(st);
    if (error == 0)
        error = LockWhole(fd, F_RDLCK);
    // A file of size 0 that yields bytes (as /proc's do) cannot be read whole: its size is not known.
    char probe = 0;
    if (error == 0 && st.st_size == 0 && pread(fd, &probe, 1, 0) > 0)
        error = files::NotWhole;
    if (error != 0) {
        CloseHandle(fd);
        ThrowOpenError(name, error);
    }
    ClearNonBlocking(fd);
    Handle = fd;
    Size = static_cast<std::uint64_t>(st.st_size);
    Stamp = StampFrom(st);
}

TFileReaderPrivate::~TFileReaderPrivate()
{
    close(static_cast<int>(Handle));
}

bool TFileReaderPrivate::ReadAt(char* data, std::size_t size, std::uint64_t offset, std::size_t& got)
{
    ssize_t n;
    do
        n = pread(static_cast<int>(Handle), data, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n >= 0;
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
        const ssize_t n = pread(FTarget, FOld.data() + got, FOld.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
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
    int result;
    do
        result = fallocate(f->FTarget, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                           static_cast<off_t>(bytes.size()));
    while (result != 0 && errno == EINTR);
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
