// The code page on Win32: the system's ANSI code page (GetACP), its characters as the system's own tables
// give them (MultiByteToWideChar, WideCharToMultiByte, IsDBCSLeadByteEx). Code page 65001 is UTF-8 with
// the same rules as on Linux. UTF-16LE, which no Win32 conversion takes as a code page, is walked by its
// own rule.
#include "platform/CodePage.h"

#include "platform/CodePageRules_p.h"
#include "platform/SysUtils.h"
#include "platform/win32/Windows_p.h"

#include <bitset>
#include <map>
#include <mutex>

namespace {

enum class TCodePageKind { Utf8, SingleByte, DoubleByte, Utf16Le };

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

bool IsHighSurrogate(unsigned u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(unsigned u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

struct TCodePage::TData {
    std::string Name;
    TCodePageKind Kind = TCodePageKind::Utf8;
    bool LineBreaksAreBytes = true;
    std::unique_ptr<TByteTables> Tables;
    // Double-byte sets: for each lead byte, the second bytes that make a character with it.
    std::array<std::unique_ptr<std::bitset<256>>, 256> Pairs;

    TData(std::string name, unsigned number);
    void BuildSingleByte(unsigned number);
    void BuildDoubleByte(unsigned number);
    std::size_t Length(std::string_view text, std::size_t pos) const;
};

TCodePage::TData::TData(std::string name, unsigned number) : Name(std::move(name))
{
    if (number == CP_UTF8)
        return;
    if (number == Utf16LeNumber) {
        Kind = TCodePageKind::Utf16Le;
        LineBreaksAreBytes = false;
        return;
    }
    CPINFO info{};
    if (number == 0 || !IsValidCodePage(number) || !GetCPInfo(number, &info) || info.MaxCharSize > 2)
        throw Exception("Unknown character set: " + Name);
    if (info.MaxCharSize == 1)
        BuildSingleByte(number);
    else
        BuildDoubleByte(number);
}

void TCodePage::TData::BuildSingleByte(unsigned number)
{
    Kind = TCodePageKind::SingleByte;
    Tables = std::make_unique<TByteTables>();
    Tables->Encode.fill(TByteTables::NoByte);
    for (unsigned b = 0; b < 256; ++b) {
        const char single = static_cast<char>(b);
        wchar_t c[2] = {};
        // A byte keeps its character only where that character gives the byte back, so the table stays
        // one to one.
        const bool own = Decode(number, &single, 1, c) == 1 && !IsSurrogate(c[0]) && !IsDocumentBreak(c[0]) &&
                         Tables->Encode[c[0]] == TByteTables::NoByte &&
                         EncodesTo(number, c[0], static_cast<unsigned char>(b));
        Tables->Decode[b] = static_cast<char16_t>(own ? c[0] : 0xDC00 + b);
        if (own)
            Tables->Encode[c[0]] = static_cast<std::uint16_t>(b);
    }
    for (unsigned b = 0; b < 256; ++b)
        Tables->Encode[0xDC00 + b] = static_cast<std::uint16_t>(b);
}

void TCodePage::TData::BuildDoubleByte(unsigned number)
{
    Kind = TCodePageKind::DoubleByte;
    bool asciiCompatible = true;
    for (unsigned b = 1; b < 0x80 && asciiCompatible; ++b) {
        const char single = static_cast<char>(b);
        wchar_t c[2] = {};
        asciiCompatible = !IsDBCSLeadByteEx(number, static_cast<BYTE>(b)) &&
                          Decode(number, &single, 1, c) == 1 && c[0] == static_cast<wchar_t>(b);
    }
    // Byte 10 or 13 can only be inside a character as the second byte after a lead byte.
    LineBreaksAreBytes = asciiCompatible;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!IsDBCSLeadByteEx(number, static_cast<BYTE>(lead)))
            continue;
        auto& seconds = Pairs[lead] = std::make_unique<std::bitset<256>>();
        for (unsigned second = 0; second < 256; ++second) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(second)};
            wchar_t c[2] = {};
            seconds->set(second, Decode(number, pair, 2, c) == 1);
        }
        if (seconds->test('\n') || seconds->test('\r'))
            LineBreaksAreBytes = false;
    }
}

std::size_t TCodePage::TData::Length(std::string_view text, std::size_t pos) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    switch (Kind) {
    case TCodePageKind::Utf8: {
        const std::size_t n = Utf8SequenceLength(p, left);
        return n == 0 ? 1 : n;
    }
    case TCodePageKind::SingleByte:
        return 1;
    case TCodePageKind::DoubleByte:
        return left >= 2 && Pairs[p[0]] != nullptr && Pairs[p[0]]->test(p[1]) ? 2 : 1;
    case TCodePageKind::Utf16Le:
        break;
    }
    // A unit, a surrogate pair, or one byte where neither is whole or valid.
    if (left < 2)
        return 1;
    const unsigned unit = p[0] | static_cast<unsigned>(p[1]) << 8;
    if (IsLowSurrogate(unit))
        return 1;
    if (!IsHighSurrogate(unit))
        return 2;
    return left >= 4 && IsLowSurrogate(p[2] | static_cast<unsigned>(p[3]) << 8) ? 4 : 1;
}

const TCodePage& TCodePage::System()
{
    static const TCodePage systemCodePage = [] {
        const unsigned number = GetACP();
        try {
            return FromName(number == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(number));
        } catch (const Exception&) {
            return FromName("UTF-8");
        }
    }();
    return systemCodePage;
}

TCodePage TCodePage::FromName(std::string_view charset)
{
    if (charset.empty())
        throw Exception("Unknown character set: (empty name)");
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const TData>, std::less<>> known;
    std::string name = CanonicalName(charset);
    std::lock_guard guard(lock);
    auto it = known.find(name);
    if (it == known.end()) {
        const unsigned number = NumberOf(name);
        it = known.emplace(name, std::make_shared<const TData>(name, number)).first;
    }
    return TCodePage(it->second);
}

const std::string& TCodePage::Name() const
{
    return FData->Name;
}

bool TCodePage::IsUtf8() const
{
    return FData->Kind == TCodePageKind::Utf8;
}

bool TCodePage::IsSingleByte() const
{
    return FData->Kind == TCodePageKind::SingleByte;
}

bool TCodePage::LineBreaksAreBytes() const
{
    return FData->LineBreaksAreBytes;
}

const TCodePage::TByteTables* TCodePage::ByteTables() const
{
    return FData->Tables.get();
}

std::size_t TCodePage::CharLength(std::string_view text, std::size_t pos) const
{
    return pos >= text.size() ? 1 : FData->Length(text, pos);
}

std::size_t TCodePage::LastCharStart(std::string_view text) const
{
    const std::size_t last = text.empty() ? 0 : text.size() - 1;
    switch (FData->Kind) {
    case TCodePageKind::Utf8: {
        // Walking forward always lands on the last byte that is no continuation byte; a sequence that
        // starts there and ends at the end is the last character.
        std::size_t start = last;
        while (start > 0 && last - start < 3 && IsUtf8Continuation(static_cast<unsigned char>(text[start])))
            --start;
        return CharLength(text, start) == text.size() - start ? start : last;
    }
    case TCodePageKind::SingleByte:
        return last;
    case TCodePageKind::DoubleByte:
    case TCodePageKind::Utf16Le:
        break;
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t n = CharLength(text, pos);
        if (pos + n >= text.size())
            return pos;
        pos += n;
    }
}
