// Extended attributes, POSIX ACLs among them, read from one file and given to another.
#include "platform/posix/Attributes_p.h"
#include "platform/posix/Walk_p.h"

#include <cerrno>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace posixfiles {

namespace {

// Makes the extended attributes of one open file match another's: the wanted names are listed,
// each value is copied across, and names found on the target but not wanted are then removed.
// Listing and copying ask the kernel for a size first and read afterwards, starting over when the
// data has outgrown the buffer. The first failure ends the work, so a false result can leave the
// target partly changed.
std::vector<std::string> ListAttributes(int fd, int& error)
{
    error = 0;
    std::string names;
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) {
            // A file system without extended attributes counts as a file with none: error stays 0.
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
    // Flags of 0 let the call create the attribute or replace its value.
    return fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
}

} // namespace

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
    // With user.a wanted and user.a and user.b present, only user.b is removed.
    for (const auto& name : present) {
        bool keep = false;
        for (const auto& w : wanted)
            keep = keep || w == name;
        if (!keep && fremovexattr(to, name.c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace posixfiles
