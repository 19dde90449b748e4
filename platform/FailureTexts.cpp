// The texts of the failure displays and the application's title: rules on bytes of the code page, the
// same for every backend.
#include "platform/Backend_p.h"
#include "platform/Charset_p.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Forms.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

// Builds the message and title strings from raw code page bytes, stepping by whole characters
// where a multibyte one could be split.
std::string FailureText(std::string_view message)
{
    std::string text(message);
    if (!text.empty()) {
        // The last character's first byte is tested, not a trail byte. "Done" gains a full stop;
        // "Wait!" keeps its end, as '!' sorts below '.'.
        auto last = static_cast<unsigned char>(text[TCodePage::System().LastCharStart(text)]);
        if (last > '.')
            text += '.';
    }
    return text;
}

std::string TitleFromExeName(std::string_view exePath)
{
    std::string_view name = ExtractFileName(exePath);
    // Cut at the first dot: "NOTES.v2.exe" becomes "NOTES" and then "Notes".
    name = name.substr(0, name.find('.'));
    std::string title(name.substr(0, 255));
    if (!title.empty()) {
        std::size_t first = TCodePage::System().CharLength(title, 0);
        title = backend::UpperCase(std::string_view(title).substr(0, first)) +
                backend::LowerCase(std::string_view(title).substr(first));
    }
    // Cut again, since changing the case may change the length in bytes.
    return title.substr(0, 255);
}

std::string StartupFailureText(const Exception& e, std::string_view exePath)
{
    std::string module(ExtractFileName(exePath));
    char address[32];
    // Padded to 16 hex digits, which with the terminator fit the buffer.
    std::snprintf(address, sizeof address, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(e.ExceptAddr()));
    std::string message = e.Message();
    if (message.empty() || message.back() != '.')
        message += '.';
    return "Exception " + std::string(e.ClassName()) + " in module " + module + " at " + address + ".\n" +
           message;
}
