// The codec of any other multi-byte set (EUC-JP, Shift_JIS, GB18030, ...): one character at a time
// through the converter of posix/, each kept only where its code points give the same bytes back.
#include "platform/CharConverter_p.h"
#include "platform/qt/Codec_p.h"

#include <algorithm>
#include <unordered_map>

namespace codec {

namespace {

// One conversion's worth of the set: its converter and a memo of the characters it held.
class TMultiByte {
public:
    explicit TMultiByte(const std::string& name) : FChars(name) {}

    bool AsciiCompatible() const { return FChars.AsciiCompatible(); }

    // The bytes of c, empty when the set cannot hold it or they would read back as something else.
    const std::string& BytesOf(char32_t c)
    {
        auto [it, added] = FHeld.try_emplace(c);
        if (added)
            it->second = FChars.Encode(c);
        return it->second;
    }

    // The character rest starts with: its bytes and code points, 0 bytes when it does not decode.
    std::size_t Next(std::string_view rest, char32_t (&points)[TCharConverter::MaxPoints],
                     std::size_t& count) const
    {
        return FChars.Decode(rest, points, count);
    }

private:
    TCharConverter FChars;
    std::unordered_map<char32_t, std::string> FHeld;
};

void AppendPoint(std::u16string& out, char32_t c)
{
    char16_t units[2];
    out.append(units, static_cast<std::size_t>(PutPoint(units, c) - units));
}

QString DecodeMultiByte(std::string_view bytes, const TCodePage& cp)
{
    TMultiByte set(cp.Name());
    const unsigned char* p = Bytes(bytes);
    const std::size_t n = bytes.size();
    std::u16string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        if (set.AsciiCompatible() && p[i] < 0x80) {
            out.push_back(p[i++]);
            continue;
        }
        char32_t points[TCharConverter::MaxPoints];
        std::size_t count = 0;
        std::size_t used = set.Next(bytes.substr(i), points, count);
        // A character keeps its code points only where they give the same bytes back.
        bool own = used > 0;
        std::string again;
        for (std::size_t k = 0; k < count && own; ++k) {
            own = points[k] <= 0x10FFFF && !IsSurrogate(points[k]) && !IsDocumentBreak(points[k]);
            if (own) {
                const std::string& b = set.BytesOf(points[k]);
                own = !b.empty();
                again += b;
            }
        }
        own = own && again == bytes.substr(i, used);
        if (own) {
            for (std::size_t k = 0; k < count; ++k)
                AppendPoint(out, points[k]);
        } else {
            used = std::max<std::size_t>(used, 1);
            for (std::size_t k = 0; k < used; ++k)
                out.push_back(Escape(p[i + k]));
        }
        i += used;
    }
    return QString::fromUtf16(out.data(), static_cast<qsizetype>(out.size()));
}

std::string EncodeMultiByte(QStringView text, const TCodePage& cp)
{
    TMultiByte set(cp.Name());
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    ForEachPoint(
        text,
        [&](char32_t c) {
            if (c < 0x80 && set.AsciiCompatible()) {
                result += static_cast<char>(c);
            } else {
                const std::string& b = set.BytesOf(c);
                if (b.empty())
                    result += '?';
                else
                    result += b;
            }
        },
        [&](char16_t c) { result += IsEscape(c) ? static_cast<char>(c - EscapeBase) : '?'; });
    return result;
}

QString FitToMultiByte(QStringView text, const TCodePage& cp)
{
    TMultiByte set(cp.Name());
    // Every code point stays or becomes one '?', so the result is never longer than the text.
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = Units(result);
    ForEachPoint(
        text,
        [&](char32_t c) {
            if ((c < 0x80 && set.AsciiCompatible()) || (!IsDocumentBreak(c) && !set.BytesOf(c).empty()))
                out = PutPoint(out, c);
            else
                *out++ = u'?';
        },
        [&](char16_t) { *out++ = u'?'; });
    Trim(result, out);
    return result;
}

qsizetype FirstUnencodableInMultiByte(QStringView text, const TCodePage& cp)
{
    TMultiByte set(cp.Name());
    return FirstUnheld(
        text, [&](char32_t c) { return (c < 0x80 && set.AsciiCompatible()) || !set.BytesOf(c).empty(); });
}

} // namespace

constinit const TCodec MultiByte = {DecodeMultiByte, EncodeMultiByte, FitToMultiByte,
                                    FirstUnencodableInMultiByte};

} // namespace codec
