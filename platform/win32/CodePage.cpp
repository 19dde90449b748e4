// The character sets on Win32: the system's ANSI code page (GetACP), the characters of a code page as the
// system's own tables give them (MultiByteToWideChar, WideCharToMultiByte, IsDBCSLeadByteEx). Code page
// 65001 is UTF-8. UTF-16LE, which no Win32 conversion takes as a code page, is walked by its own rule.
// Then the text services in the ANSI code page: letter case and captions of the program's own UTF-8.
#include "platform/Charset_p.h"
#include "platform/SysUtils.h"
#include "platform/Unicode_p.h"
#include "platform/win32/Windows_p.h"

#include <algorithm>
#include <bitset>
#include <map>

namespace {

// Not a code page of MultiByteToWideChar: the number Win32 gives UTF-16LE elsewhere.
constexpr unsigned Utf16LeNumber = 1200;

// The code page a charset name stands for; 0 when there is none.
unsigned NumberOf(const std::string& name)
{
    static const std::map<std::string, unsigned, std::less<>> names = {
        {"UTF-8", CP_UTF8},
        {"UTF-16LE", Utf16LeNumber},
        {"KOI8-R", 20866},
        {"KOI8-U", 21866},
        {"SHIFT_JIS", 932},
        {"SHIFT-JIS", 932},
        {"SJIS", 932},
        {"GBK", 936},
        {"GB2312", 936},
        {"BIG5", 950},
        {"EUC-KR", 949},
        {"UHC", 949},
        {"US-ASCII", 20127},
        {"ASCII", 20127},
        {"ANSI_X3.4-1968", 20127},
    };
    if (auto it = names.find(name); it != names.end())
        return it->second;
    std::string_view digits = name;
    unsigned base = 0;
    if (digits.starts_with("CP"))
        digits.remove_prefix(2);
    else if (digits.starts_with("ISO-8859-"))
        digits.remove_prefix(9), base = 28590;
    else
        return 0;
    if (digits.empty() || digits.size() > 5)
        return 0;
    unsigned number = 0;
    for (char d : digits) {
        if (d < '0' || d > '9')
            return 0;
        number = number * 10 + static_cast<unsigned>(d - '0');
    }
    return base + number;
}

int Decode(unsigned cp, const char* bytes, int length, wchar_t* out)
{
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes, length, out, 2);
}

// Whether the single character c is written as exactly the byte b, no best fit or default taken.
bool EncodesTo(unsigned cp, wchar_t c, unsigned char b)
{
    char out[4];
    BOOL usedDefault = FALSE;
    const int n =
        WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, &c, 1, out, sizeof out, nullptr, &usedDefault);
    return n == 1 && !usedDefault && static_cast<unsigned char>(out[0]) == b;
}

// A double-byte set: for each lead byte, the second bytes that make a character with it.
class TDoubleByteWalker final : public backend::TCharWalker {
public:
    explicit TDoubleByteWalker(unsigned number);

    std::size_t CharLength(std::string_view text, std::size_t pos) const override
    {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
        return text.size() - pos >= 2 && FPairs[p[0]] != nullptr && FPairs[p[0]]->test(p[1]) ? 2 : 1;
    }
    bool LineBreaksAreBytes() const { return FLineBreaksAreBytes; }

private:
    std::array<std::unique_ptr<std::bitset<256>>, 256> FPairs;
    bool FLineBreaksAreBytes = true;
};

TDoubleByteWalker::TDoubleByteWalker(unsigned number)
{
    bool asciiCompatible = true;
    for (unsigned b = 1; b < 0x80 && asciiCompatible; ++b) {
        const char single = static_cast<char>(b);
        wchar_t c[2] = {};
        asciiCompatible = !IsDBCSLeadByteEx(number, static_cast<BYTE>(b)) &&
                          Decode(number, &single, 1, c) == 1 && c[0] == static_cast<wchar_t>(b);
    }
    // Byte 10 or 13 can only be inside a character as the second byte after a lead byte.
    FLineBreaksAreBytes = asciiCompatible;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!IsDBCSLeadByteEx(number, static_cast<BYTE>(lead)))
            continue;
        auto& seconds = FPairs[lead] = std::make_unique<std::bitset<256>>();
        for (unsigned second = 0; second < 256; ++second) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(second)};
            wchar_t c[2] = {};
            seconds->set(second, Decode(number, pair, 2, c) == 1);
        }
        if (seconds->test('\n') || seconds->test('\r'))
            FLineBreaksAreBytes = false;
    }
}

// UTF-16LE: a unit, a surrogate pair, or one byte where neither is whole or valid.
class TUtf16LeWalker final : public backend::TCharWalker {
public:
    std::size_t CharLength(std::string_view text, std::size_t pos) const override
    {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
        const std::size_t left = text.size() - pos;
        if (left < 2)
            return 1;
        const char32_t unit = p[0] | char32_t(p[1]) << 8;
        if (IsLowSurrogate(unit))
            return 1;
        if (!IsHighSurrogate(unit))
            return 2;
        return left >= 4 && IsLowSurrogate(p[2] | char32_t(p[3]) << 8) ? 4 : 1;
    }
};

} // namespace

namespace backend {

std::string SystemCharsetName()
{
    const unsigned number = GetACP();
    return number == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(number);
}

TCharset OpenCharset(const std::string& name)
{
    const unsigned number = NumberOf(name);
    TCharset set;
    if (number == CP_UTF8) {
        set.Utf8 = true;
        return set;
    }
    if (number == Utf16LeNumber) {
        set.Walker = std::make_unique<TUtf16LeWalker>();
        set.LineBreaksAreBytes = false;
        return set;
    }
    CPINFO info{};
    if (number == 0 || !IsValidCodePage(number) || !GetCPInfo(number, &info) || info.MaxCharSize > 2)
        throw Exception("Unknown character set: " + name);
    if (info.MaxCharSize == 1) {
        auto& own = set.ByteChars.emplace();
        for (unsigned b = 0; b < 256; ++b) {
            const char single = static_cast<char>(b);
            wchar_t c[2] = {};
            own[b] =
                Decode(number, &single, 1, c) == 1 && EncodesTo(number, c[0], static_cast<unsigned char>(b))
                    ? char32_t(c[0])
                    : TCharset::NoChar;
        }
        return set;
    }
    auto walker = std::make_unique<TDoubleByteWalker>(number);
    set.LineBreaksAreBytes = walker->LineBreaksAreBytes();
    set.Walker = std::move(walker);
    return set;
}

std::string AnsiFromUtf8(std::string_view text)
{
    return NarrowFrom(CP_ACP, WideFrom(CP_UTF8, text));
}

} // namespace backend

std::wstring WideFrom(UINT codePage, std::string_view text)
{
    const int size = static_cast<int>(text.size());
    const int length = size == 0 ? 0 : MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> AnsiExactly(std::wstring_view text)
{
    const int size = static_cast<int>(text.size());
    if (size == 0)
        return std::string();
    // The flag and the default-character report exist for the code pages that have them; the way back
    // tells for every code page.
    const bool utf8 = GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* used = utf8 ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, used);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.data(), size, narrow.data(), length, nullptr, used);
    if (usedDefault || WideFrom(CP_ACP, narrow) != text)
        return std::nullopt;
    return narrow;
}

std::string AnsiKeepingToCodePage(std::wstring_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const bool pair =
            at + 1 < text.size() && IS_HIGH_SURROGATE(text[at]) && IS_LOW_SURROGATE(text[at + 1]);
        const std::size_t units = pair ? 2 : 1;
        const std::optional<std::string> bytes = AnsiExactly(text.substr(at, units));
        narrow += bytes ? *bytes : std::string("?");
        at += units;
    }
    return narrow;
}

std::string NarrowFrom(UINT codePage, std::wstring_view text)
{
    const int size = static_cast<int>(text.size());
    const int length =
        size == 0 ? 0 : WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

namespace {

// Letter case, through UTF-16 and back in the ANSI code page; a text that does not decode whole is left
// as it is.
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

} // namespace backend
