// File access over POSIX. Names are walked one part at a time by descriptor (O_PATH, O_NOFOLLOW), as the
// kernel walks them but with its guards for shared folders always on, and only a regular file is ever
// opened. Non-blocking OFD locks stand for the share modes. A save goes through a temporary file or, where
// a rename would change what others rely on, rewrites the file in place behind a synced backup copy, so
// that neither a failure nor a kill costs the old text.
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
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Symlinks followed on the way to a file, as the kernel's own limit.
constexpr int MaxSymlinkHops = 40;
using files::TemporaryName;
using files::TemporaryPrefix;
constexpr std::string_view BackupSuffix = ".fayly-backup";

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

bool IsTemporaryName(std::string_view name)
{
    if (!name.starts_with(TemporaryPrefix) || name.size() != TemporaryPrefix.size() + 12)
        return false;
    for (char c : name.substr(TemporaryPrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Temporary files that killed saves left in the folder go once they are provably stale: unlocked.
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
        if (IsTemporaryName(entry->d_name))
            found.emplace_back(entry->d_name);
    closedir(dir);
    for (const auto& name : found)
        RemoveUnheld(folder, name, [](int) { return true; });
}

bool WriteAllAt(int fd, std::string_view bytes, std::uint64_t at)
{
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return true;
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

// from takes the name to in the same folder: replacing what is there, or only where nothing is.
bool MoveIntoPlace(int folder, const std::string& from, const std::string& to, bool replace)
{
    int moved = replace ? renameat(folder, from.c_str(), folder, to.c_str())
                        : renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && !replace && errno == EINVAL) // a file system without RENAME_NOREPLACE
        moved = renameat(folder, from.c_str(), folder, to.c_str());
    return moved == 0;
}

// SIGTERM, SIGHUP and SIGINT during a save are noted and delivered again once it has ended, so that the
// save completes or is undone before the process goes: the end it would have had, only later. Saves run
// on the one UI thread; the actions are the whole process's, so whichever thread gets the signal notes it.
constexpr int HeldSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction PreviousActions[std::size(HeldSignals)];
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
}

// The previous actions back; a noted signal is raised again under them (one ignored before stays so).
void ReleaseSignals()
{
    if (--HoldDepth > 0)
        return;
    for (std::size_t i = 0; i < std::size(HeldSignals); ++i)
        sigaction(HeldSignals[i], &PreviousActions[i], nullptr);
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

// The descriptor carries an OFD read lock, so that others may only read.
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
        ThrowOpenError(name, errno);
    struct stat st {};
    error = fstat(fd, &st) != 0 ? errno : NotRegularError(st);
    if (error == 0)
        error = LockWhole(fd, F_RDLCK);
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

// A save through a temporary file renamed over the target, or in place behind a synced backup copy.
struct TSafeSavePrivate::TFiles {
    int CreateTemporary(unsigned mode);
    void DropTemporary() noexcept;
    int KeepOldContent();
    void PrepareBackup();
    bool WriteBackup();
    bool KeepMetadata();

    std::string FName;
    std::string FTempName;        // in the target's folder, empty when there is none
    std::string FBaseName;        // the final target's name within its folder
    std::string FFolderPath;      // the final target's folder, for messages
    int FFolder = -1;             // the final target's folder
    bool FFolderSyncable = false; // the folder could be opened for reading, so it can be synced
    int FTarget = -1;             // the existing target, locked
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

void TSafeSavePrivate::Prepare()
{
    HoldSignals();
    f->FSignalsHeld = true;

    TWalk w;
    if (int error = Walk(f->FName, w))
        ThrowCreateError(f->FName, error);
    struct stat st {};
    if (w.Node >= 0) {
        // The type and owner are checked before the file is opened; opening it for writing then asks the
        // system whether it may be written: permissions, a read-only or immutable file. The descriptor
        // carries the lock that stands for "no sharing"; read access, so that the old text can be kept.
        int error = NotRegularError(w.Stat);
        if (error == 0 && !Trusted(w.FolderStat, w.Stat))
            error = EACCES;
        if (error == 0 && (f->FTarget = Reopen(w, O_RDWR | O_NONBLOCK)) < 0)
            error = errno;
        if (error == 0)
            error = fstat(f->FTarget, &st) != 0 ? errno : NotRegularError(st);
        if (error == 0)
            error = LockWhole(f->FTarget, F_WRLCK);
        if (error != 0)
            ThrowCreateError(f->FName, error);
        ClearNonBlocking(f->FTarget);
        f->FTargetExists = true;
        f->FTargetMode = st.st_mode & 07777;
    }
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
        ThrowCreateError(f->FName, error);
    // A rename would split hard links apart, and must replace exactly the file that is locked.
    struct stat named {};
    const bool same =
        fstatat(f->FFolder, f->FBaseName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st);
    f->FInPlace = !same || st.st_nlink > 1;
    if (!f->FInPlace && !f->KeepMetadata()) {
        f->DropTemporary(); // it may carry some of the target's attributes
        f->FInPlace = true;
    }
    if (f->FInPlace)
        f->PrepareBackup();
}

// A temporary file of the user's own in the target's folder, locked; mode as for a new file.
int TSafeSavePrivate::TFiles::CreateTemporary(unsigned mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName();
        int fd = OpenRetrying(FFolder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY,
                              static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // A save that cleans up stale files may have locked it first; it then takes the name away.
        const int error = LockWhole(fd, F_WRLCK);
        struct stat own {};
        struct stat named {};
        const bool ours = error == 0 && fstat(fd, &own) == 0 &&
                          fstatat(FFolder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          SameFile(own, named);
        if (!ours && (error == 0 || error == EAGAIN || error == EACCES)) {
            close(fd);
            continue;
        }
        FTemp = fd;
        FTempName = std::move(name);
        if (error != 0) {
            DropTemporary();
            return error;
        }
        return 0;
    }
    return EEXIST;
}

void TSafeSavePrivate::TFiles::DropTemporary() noexcept
{
    if (!FTempName.empty() && FFolder >= 0)
        unlinkat(FFolder, FTempName.c_str(), 0);
    FTempName.clear();
    CloseHandle(FTemp);
}

bool TSafeSavePrivate::TFiles::KeepMetadata()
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

// In place, the file as it was is read into memory before its first byte changes: 0 or an errno.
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
            return EIO; // shrunk meanwhile, under the lock: not the file it was
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// In place: the old text read, and a temporary file that becomes the backup copy, mode 0600: the file's
// owner's where it may be given away, else the user's. A backup that an earlier save left is taken away
// only when it holds exactly what the file holds; otherwise it may hold the only whole old text, and
// this save is refused.
void TSafeSavePrivate::TFiles::PrepareBackup()
{
    if (FTemp < 0) {
        if (int error = CreateTemporary(0600))
            ThrowCreateError(FName, error);
    }
    struct stat target {};
    [[maybe_unused]] const bool given =
        fstat(FTarget, &target) == 0 && fchown(FTemp, target.st_uid, target.st_gid) == 0;
    if (int error = KeepOldContent())
        ThrowCreateError(FName, error);
    FBackupName = FBaseName.substr(0, NAME_MAX - BackupSuffix.size()).append(BackupSuffix);
    const std::string backupPath = ExpandFileName(FFolderPath + "/" + FBackupName);
    if (faccessat(FFolder, FBackupName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            ThrowCreateError(backupPath, errno);
    } else if (!RemoveUnheld(FFolder, FBackupName, [&](int fd) { return HoldsExactly(fd, FOld); })) {
        ThrowCreateError(backupPath, EEXIST);
    }
}

// The old text written to the backup copy, synced and renamed to its name, and that name synced too,
// before the first byte of the target changes.
bool TSafeSavePrivate::TFiles::WriteBackup()
{
    if (FBackupMade)
        return true;
    if (!WriteAllAt(FTemp, FOld, 0) || fsync(FTemp) != 0 ||
        !MoveIntoPlace(FFolder, FTempName, FBackupName, false))
        return false;
    FTempName.clear();
    FBackupMade = true;
    // A folder that cannot be opened for reading cannot be synced alone: its whole file system is.
    return (FFolderSyncable ? fsync(FFolder) : syncfs(FTemp)) == 0;
}

// A rewrite in place that failed half-way: the old bytes, kept in memory, go back where they were.
void TSafeSavePrivate::Restore() noexcept
{
    if (f->FTorn && WriteAllAt(f->FTarget, f->FOld, 0) &&
        ftruncate(f->FTarget, static_cast<off_t>(f->FOld.size())) == 0 && fsync(f->FTarget) == 0)
        f->FTorn = false;
}

std::string TSafeSavePrivate::OldTextKeptIn() const
{
    return f->FBackupMade && f->FTorn ? ExpandFileName(f->FFolderPath + "/" + f->FBackupName) : std::string();
}

bool TSafeSavePrivate::WriteTemporary(std::string_view bytes, std::uint64_t at)
{
    if (!WriteAllAt(f->FTemp, bytes, at))
        return false;
    // A text written in slices: the disk is set to work on each few megabytes while the rest is still
    // being made, so the sync at the end waits for less. Only a start; the sync reports any failure.
    constexpr std::uint64_t Writeback = std::uint64_t{8} << 20;
    const std::uint64_t written = at + bytes.size();
    if (written - f->FFlushed >= Writeback) {
        sync_file_range(f->FTemp, static_cast<off_t>(f->FFlushed), static_cast<off_t>(written - f->FFlushed),
                        SYNC_FILE_RANGE_WRITE);
        f->FFlushed = written;
    }
    return true;
}

// The new extent is reserved before the first byte of the file changes, so a full disk fails here with
// the file untouched. Without reservation no byte is risked.
bool TSafeSavePrivate::WriteInPlace(std::string_view bytes, std::uint64_t at)
{
    if (!f->WriteBackup())
        return false;
    int result;
    do
        result = fallocate(f->FTarget, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                           static_cast<off_t>(bytes.size()));
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return false;
    f->FTorn = true;
    return WriteAllAt(f->FTarget, bytes, at);
}

bool TSafeSavePrivate::EndInPlace(std::uint64_t size)
{
    if (!f->WriteBackup()) // an empty text writes nothing, yet the truncation changes the file
        return false;
    f->FTorn = true;
    if (ftruncate(f->FTarget, static_cast<off_t>(size)) != 0 || fsync(f->FTarget) != 0)
        return false;
    f->FTorn = false;
    return true;
}

bool TSafeSavePrivate::Replace()
{
    // Writing drops set-id bits and file capabilities of an unprivileged writer: put them back.
    if (f->FTargetExists && !f->KeepMetadata())
        return false;
    if (fsync(f->FTemp) != 0 || !MoveIntoPlace(f->FFolder, f->FTempName, f->FBaseName, f->FTargetExists))
        return false;
    f->FTempName.clear();
    return true;
}

int TSafeSavePrivate::SyncFolder() noexcept
{
    return f->FFolderSyncable && fsync(f->FFolder) != 0 ? errno : 0;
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
