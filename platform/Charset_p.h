#pragma once
// Private to the platform: what each backend tells the code page (platform/CodePage.cpp) of the system's
// character sets, and the text services in the code page that only the backend's text library has. The
// code page keeps the cache, the rules of UTF-8 and the single-byte tables; a backend only answers what
// its system's conversions know.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace backend {

// The name of the system's character set, as TCodePage::FromName takes it.
std::string SystemCharsetName();

// The characters of a multi-byte set, as the system's decoder takes them.
class TCharWalker {
public:
    virtual ~TCharWalker() = default;
    // As TCodePage::CharLength, for pos < text.size().
    virtual std::size_t CharLength(std::string_view text, std::size_t pos) const = 0;
};

// What the system knows of one character set.
struct TCharset {
    static constexpr char32_t NoChar = 0xFFFFFFFF;
    // The system takes the name for UTF-8, which the code page walks by its own rules.
    bool Utf8 = false;
    // A single-byte set: each byte's character where the byte alone decodes to one code point that, encoded
    // with no best fit and no default character, gives the byte back; NoChar elsewhere.
    std::optional<std::array<char32_t, 256>> ByteChars;
    // Any other set: its characters, and whether no character can hold byte 10 or 13 but as itself.
    std::unique_ptr<TCharWalker> Walker;
    bool LineBreaksAreBytes = true;
};

// The set of a canonical name ("CP1251", "KOI8-R", "EUC-JP", ...); throws Exception
// "Unknown character set: <name>" when the system has none of that name.
TCharset OpenCharset(const std::string& name);

// The text in lower or upper case, letters of the code page included.
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
// Text of the program's own (UTF-8, as the layout holds its strings) in the system's code page, as the
// backend converts captions; a character the code page cannot hold becomes its default character.
std::string AnsiFromUtf8(std::string_view text);

} // namespace backend
