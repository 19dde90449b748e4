// File access over POSIX: names made absolute, the system's error texts, stamps, and the reader. A
// name is walked by descriptor (Walk.cpp) and only a regular file is ever opened; non-blocking OFD locks,
// and flock() locks beside them, stand for the share modes (Descriptors.cpp). The save is in
// SafeSave.cpp.
#include "platform/Files_p.h"
#include "platform/SysUtils.h"
#include "platform/posix/Descriptors_p.h"
#include "platform/posix/Walk_p.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace posixfiles;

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

using files::ThrowOpenError;

bool files::StampOf(const std::string& name, TFileStamp& stamp)
{
    struct stat st {};
    if (stat(name.c_str(), &st) != 0)
        return false;
    stamp = StampFrom(st);
    return true;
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
    const ssize_t n =
        Retrying([&] { return pread(static_cast<int>(Handle), data, size, static_cast<off_t>(offset)); });
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n >= 0;
}
