// The walk of a name by descriptor: each part opened with O_PATH and O_NOFOLLOW, symlinks read and
// followed by hand under the guard of shared folders, so that nothing can be swapped between a check and
// its use; and a path descriptor opened for real.
#include "platform/Files.h"
#include "platform/posix/Descriptors_p.h"
#include "platform/posix/Walk_p.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace posixfiles {

namespace {

// Symlinks followed on the way to a file, as the kernel's own limit.
constexpr int MaxSymlinkHops = 40;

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

} // namespace

TWalk::~TWalk()
{
    CloseHandle(Folder);
    CloseHandle(Node);
}

std::string TWalk::FolderPath() const
{
    std::string path;
    for (const auto& part : FolderParts)
        path += '/' + part;
    return path.empty() ? "/" : path;
}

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

} // namespace posixfiles
