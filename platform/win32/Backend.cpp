// Services of the Win32 backend that belong to no control: letter case in the ANSI code page and the
// executable's path.
#include "platform/Backend_p.h"
#include "platform/Charset_p.h"
#include "platform/win32/Windows_p.h"

#include <string>

namespace {

// Through UTF-16 and back in the ANSI code page; a text that does not decode whole is left as it is.
std::string ChangeCase(std::string_view text, bool upper)
{
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::string(text);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    if (upper)
        CharUpperBuffW(wide.data(), static_cast<DWORD>(length));
    else
        CharLowerBuffW(wide.data(), static_cast<DWORD>(length));
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string(text);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, result.data(), bytes, nullptr, nullptr);
    return result;
}

} // namespace

namespace backend {

std::string LowerCase(std::string_view text)
{
    return ChangeCase(text, false);
}

std::string UpperCase(std::string_view text)
{
    return ChangeCase(text, true);
}

std::string ExecutablePath()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return "fayly";
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace backend
