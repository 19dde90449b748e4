// Folders over POSIX for the file dialog: a folder's entries by their bytes, what each leads to, the
// places it offers (home, the current folder, the mounted volumes) and a new folder.
#include "platform/Folders_p.h"
#include "platform/posix/Descriptors_p.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using posixfiles::Retrying;

namespace folders {

namespace {

int OpenFolder(const std::string& path)
{
    // O_DIRECTORY makes anything but a folder fail with ENOTDIR.
    return Retrying([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

bool LeadsToFolder(int folder, const char* name)
{
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW the link is followed, so a link to a folder counts and a
    // dangling one does not.
    return fstatat(folder, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(int folder, const char* name)
{
    struct stat st {};
    return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// Returns 0 or an errno. On failure entries is left empty, never holding part of a folder.
int ReadEntries(const std::string& path, std::vector<TEntry>& entries)
{
    entries.clear();
    const int folder = OpenFolder(path);
    if (folder < 0)
        return errno;
    // The stream takes over the descriptor it is given and closedir closes it. It gets a
    // duplicate, so folder stays this function's own for the fstatat calls and its own close.
    const int reading = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = reading >= 0 ? fdopendir(reading) : nullptr;
    if (dir == nullptr) {
        // Kept before the close calls, which may change errno.
        const int error = errno;
        if (reading >= 0)
            close(reading);
        close(folder);
        return error;
    }
    int error = 0;
    for (;;) {
        // Only readdir's own errno tells of a failed read: a link that leads nowhere sets it too.
        errno = 0;
        const dirent* e = readdir(dir);
        if (e == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        TEntry entry;
        entry.Name = name;
        // Some file systems report DT_UNKNOWN; only then is a further call needed to tell a link.
        entry.Link = e->d_type == DT_LNK || (e->d_type == DT_UNKNOWN && IsLink(folder, e->d_name));
        // A link is followed here, so a link to a folder has both Link and Folder set.
        entry.Folder = e->d_type == DT_DIR ||
                       ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && LeadsToFolder(folder, e->d_name));
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    close(folder);
    if (error != 0)
        entries.clear();
    return error;
}

TOpenFolder::TOpenFolder(const std::string& path) : FHandle(OpenFolder(path)) {}

TOpenFolder::~TOpenFolder()
{
    if (FHandle >= 0)
        close(FHandle);
}

// The source is left with -1, which its destructor skips, so one object closes the descriptor.
TOpenFolder::TOpenFolder(TOpenFolder&& other) noexcept : FHandle(std::exchange(other.FHandle, -1)) {}

TOpenFolder& TOpenFolder::operator=(TOpenFolder&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (FHandle >= 0)
            close(FHandle);
        FHandle = std::exchange(other.FHandle, -1);
    }
    return *this;
}

// For a link, size and time are those of what it leads to. With no open folder, or a name that
// cannot be looked up, Found keeps its default.
TEntryDetails TOpenFolder::Details(const std::string& name, bool link) const
{
    TEntryDetails details;
    if (FHandle < 0)
        return details;
    struct stat st {};
    bool found = fstatat(FHandle, name.c_str(), &st, 0) == 0;
    // Following failed, so the link itself is looked at: it exists, is marked Dangling, and its
    // own size and time are given.
    if (!found && link && fstatat(FHandle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        found = details.Dangling = true;
    if (found) {
        details.Found = true;
        details.Size = st.st_size;
        details.Modified = st.st_mtim.tv_sec;
    }
    if (link) {
        char target[4096];
        // readlinkat adds no terminator, so the returned length alone says where the target ends.
        const ssize_t length = readlinkat(FHandle, name.c_str(), target, sizeof target);
        if (length > 0)
            details.Target.assign(target, static_cast<std::size_t>(length));
    }
    return details;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the name itself without following it, so a dangling link exists here although IsFolder
// denies it.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

int MakeFolder(const std::string& path)
{
    // The process's umask narrows the mode. Parent folders are not made, and a name already taken
    // gives EEXIST.
    return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

std::string CurrentFolder()
{
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    // Linux can give a path that does not begin with a slash when the folder lies outside the
    // process's root; that yields an empty string, as a failure does.
    return cwd != nullptr && cwd.get()[0] == '/' ? std::string(cwd.get()) : std::string();
}

std::string HomeFolder()
{
    // An empty or relative HOME is passed over for the user database, and the root folder is the
    // last resort.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

// Works on the text alone, so it needs no real mounts. Each line is cut off the front of
// mountinfo; a line with too few fields gives an empty mount point, which the filter at the end
// drops.
std::vector<std::string> MountedVolumes(std::string_view mountinfo)
{
    std::vector<std::string> volumes;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
        // ID, parent ID, major:minor, root, then the mount point.
        for (int field = 0; field < 4 && !line.empty(); ++field) {
            const std::size_t space = line.find(' ');
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        const std::string_view escaped = line.substr(0, line.find(' '));
        std::string point;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            const auto octal = [&](std::size_t k) { return escaped[k] >= '0' && escaped[k] <= '7'; };
            // The kernel writes a space in a mount point as \040, which becomes 0 * 64 + 4 * 8 + 0
            // = 32. The bound keeps all three digits inside the field; a backslash without them is
            // copied as it is.
            if (escaped[i] == '\\' && i + 3 < escaped.size() && octal(i + 1) && octal(i + 2) &&
                octal(i + 3)) {
                point += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 +
                                           (escaped[i + 3] - '0'));
                // Skips the three digits; the loop's own step passes the backslash.
                i += 3;
            } else {
                point += escaped[i];
            }
        }
        // True only strictly inside the folder: /media/disk is below /media, while /media, /media/
        // and /mediafiles/disk are not.
        const auto below = [&](std::string_view under) {
            return point.size() > under.size() + 1 && point.starts_with(under) && point[under.size()] == '/';
        };
        // /mnt counts as a mount point itself, while /media and /run/media count only for what is
        // mounted beneath them.
        if (point == "/mnt" || below("/media") || below("/mnt") || below("/run/media"))
            volumes.push_back(point);
    }
    return volumes;
}

std::vector<std::string> MountedVolumes()
{
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    // If the file cannot be opened the text is empty, and so is the list.
    const std::string mountinfo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return MountedVolumes(mountinfo);
}

} // namespace folders
