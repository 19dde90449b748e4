// The code page: one TData a set, built once from what the backend's system knows of it and shared by
// every TCodePage of that name. UTF-8 is walked by its own rules, a single-byte set by tables, any other
// set by the backend's walker.
#include "platform/CodePage.h"

#include "platform/Charset_p.h"
#include "platform/SysUtils.h"
#include "platform/Unicode_p.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

enum class TCodePageKind : std::uint8_t { Utf8, SingleByte, MultiByte };

// The spelling FromName keys its sets by: upper case, aliases of one set made one name.
std::string CanonicalName(std::string_view charset)
{
    std::string name(charset);
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    if (name == "UTF8")
        return "UTF-8";
    if (name == "IBM866")
        return "CP866";
    if (name == "KOI8R" || name == "KOI8U")
        return name.insert(4, "-");
    if (name.starts_with("WINDOWS-"))
        return "CP" + name.substr(8);
    if (name.starts_with("ISO8859-") || name.starts_with("ISO_8859-"))
        return "ISO-8859-" + name.substr(name.find('-') + 1);
    return name;
}

// A byte keeps its character only where that character gives the byte back and no other byte has it, so
// the tables stay one to one; every other byte decodes to its escape U+DC00 + byte.
std::unique_ptr<TCodePage::TByteTables> MakeByteTables(const std::array<char32_t, 256>& chars)
{
    using TByteTables = TCodePage::TByteTables;
    auto tables = std::make_unique<TByteTables>();
    tables->Encode.fill(TByteTables::NoByte);
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t c = chars[b];
        const bool own =
            c <= 0xFFFF && !IsSurrogate(c) && !IsDocumentBreak(c) && tables->Encode[c] == TByteTables::NoByte;
        tables->Decode[b] = static_cast<char16_t>(own ? c : 0xDC00 + b);
        if (own)
            tables->Encode[c] = static_cast<std::uint16_t>(b);
    }
    for (unsigned b = 0; b < 256; ++b)
        tables->Encode[0xDC00 + b] = static_cast<std::uint16_t>(b);
    return tables;
}

} // namespace

struct TCodePage::TData {
    std::string Name;
    TCodePageKind Kind = TCodePageKind::Utf8;
    bool LineBreaksAreBytes = true;
    std::unique_ptr<TByteTables> Tables;
    std::unique_ptr<backend::TCharWalker> Walker;

    explicit TData(std::string name);
};

TCodePage::TData::TData(std::string name) : Name(std::move(name))
{
    if (Name == "UTF-8")
        return;
    backend::TCharset set = backend::OpenCharset(Name);
    if (set.Utf8)
        return;
    if (set.ByteChars) {
        Kind = TCodePageKind::SingleByte;
        Tables = MakeByteTables(*set.ByteChars);
        return;
    }
    Kind = TCodePageKind::MultiByte;
    LineBreaksAreBytes = set.LineBreaksAreBytes;
    Walker = std::move(set.Walker);
}

const TCodePage& TCodePage::System()
{
    static const TCodePage systemCodePage = [] {
        try {
            return FromName(backend::SystemCharsetName());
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
    if (it == known.end())
        it = known.emplace(name, std::make_shared<const TData>(name)).first;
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
    if (pos >= text.size())
        return 1;
    switch (FData->Kind) {
    case TCodePageKind::Utf8: {
        const std::size_t n =
            Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos);
        return n == 0 ? 1 : n;
    }
    case TCodePageKind::SingleByte:
        return 1;
    case TCodePageKind::MultiByte:
        break;
    }
    return FData->Walker->CharLength(text, pos);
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
    case TCodePageKind::MultiByte:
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
