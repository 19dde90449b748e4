// The running program as the system names it: the executable's path, through procfs.
#include "platform/Backend_p.h"

#include <filesystem>
#include <system_error>

namespace backend {

std::string ExecutablePath()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("fayly") : exe.string();
}

} // namespace backend
