// Between bytes and QString. Conversions of the code page, in order: UTF-8 (its own decoder and encoder,
// the common case), single-byte sets (the tables of TCodePage), other multi-byte sets (the converter of
// posix/, one character at a time); then names as they are shown, and the backend's text services.
#include "platform/Charset_p.h"
#include "platform/Memory.h"
#include "platform/Unicode_p.h"
#include "platform/posix/CharConverter_p.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool IsEscape(char32_t c)
{
    return c >= EscapeBase && c <= EscapeBase + 0xFF;
}

char16_t Escape(unsigned char b)
{
    return static_cast<char16_t>(EscapeBase + b);
}

char32_t PairValue(char16_t high, char16_t low)
{
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

const unsigned char* Bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}
char16_t* Units(QString& s)
{
    return reinterpret_cast<char16_t*>(s.data());
}

// Writes the UTF-16 units of c at out; returns the end.
char16_t* PutPoint(char16_t* out, char32_t c)
{
    if (c >= 0x10000) {
        *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        *out++ = static_cast<char16_t>(c);
    }
    return out;
}

// A string allocated for the worst case gives back what it does not need once that is much.
void Trim(QString& s, char16_t* end)
{
    qsizetype used = end - Units(s);
    qsizetype allocated = s.size();
    s.resize(used);
    if (used < allocated - allocated / 4)
        s.squeeze();
}

// ---- UTF-8

QString DecodeUtf8(std::string_view bytes)
{
    const unsigned char* p = Bytes(bytes);
    const std::size_t n = bytes.size();
    QString result(static_cast<qsizetype>(n), Qt::Uninitialized); // never more units than bytes
    char16_t* out = Units(result);
    AdviseHugePages(out, n * sizeof(char16_t));
    std::size_t i = 0;
    while (i < n) {
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080u) != 0)
                break;
            for (std::size_t k = 0; k < 8; ++k)
                out[k] = p[i + k];
            out += 8;
            i += 8;
        }
        // ASCII mixed with two-byte letters (Cyrillic, Greek, ...) without a branch on which is which.
        while (n - i >= 2) {
            const unsigned c0 = p[i];
            const unsigned c1 = p[i + 1];
            const unsigned two = static_cast<unsigned>(c0 - 0xC2u <= 0xDFu - 0xC2u) &
                                 static_cast<unsigned>((c1 & 0xC0u) == 0x80u);
            if ((static_cast<unsigned>(c0 < 0x80) | two) == 0)
                break;
            const unsigned value = ((c0 & 0x1Fu) << 6) | (c1 & 0x3Fu);
            *out++ = static_cast<char16_t>(two != 0 ? value : c0);
            i += 1 + two;
        }
        if (i == n)
            break;
        // A byte of no valid sequence, and a break of the text document, are escaped byte by byte.
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        const char32_t c = length == 0 ? 0 : Utf8SequenceValue(p + i, length);
        if (length == 0 || IsDocumentBreak(c)) {
            for (const std::size_t end = i + std::max<std::size_t>(length, 1); i < end; ++i)
                *out++ = Escape(p[i]);
            continue;
        }
        out = PutPoint(out, c);
        i += length;
    }
    Trim(result, out);
    return result;
}

// Eight units at s below U+0800 (one or two bytes each): the number of two-byte ones, or -1.
int TwoByteUnits(const char16_t* s)
{
    std::uint64_t w[2];
    std::memcpy(w, s, sizeof w);
    constexpr std::uint64_t Above7FF = 0xF800F800F800F800u;
    if (((w[0] | w[1]) & Above7FF) != 0)
        return -1;
    // A lane's top bit set where any of its bits 7..10 is.
    constexpr std::uint64_t Bits7To10 = 0x0780078007800780u;
    constexpr std::uint64_t Carry = 0x7FFF7FFF7FFF7FFFu;
    const std::uint64_t a = ((w[0] & Bits7To10) + Carry) & 0x8000800080008000u;
    const std::uint64_t b = ((w[1] & Bits7To10) + Carry) & 0x8000800080008000u;
    constexpr std::uint64_t Lanes = 0x0001000100010001u;
    return static_cast<int>((((a >> 15) * Lanes) >> 48) + (((b >> 15) * Lanes) >> 48));
}

#if defined(__x86_64__) || defined(__i386__)
// For each pattern of ASCII units among eight (bit k: unit k), the shuffle that keeps both bytes of a
// two-byte unit and the one byte of an ASCII unit.
struct TKeepTable {
    alignas(16) unsigned char Keep[256][16];
};

constexpr TKeepTable MakeKeepTable()
{
    TKeepTable table{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned at = 0;
        for (unsigned k = 0; k < 8; ++k) {
            table.Keep[m][at++] = static_cast<unsigned char>(2 * k);
            if ((m >> k & 1U) == 0)
                table.Keep[m][at++] = static_cast<unsigned char>(2 * k + 1);
        }
        while (at < 16)
            table.Keep[m][at++] = 0x80; // a zero byte
    }
    return table;
}

constexpr TKeepTable KeepTable = MakeKeepTable();

// Eight units a step while all of them are below U+0800, with room for sixteen bytes: every unit made
// its one or two bytes at once, then the unused bytes squeezed out. Returns the units taken; written
// tells the bytes.
__attribute__((target("ssse3,popcnt"))) std::size_t
EncodeTwoByteRun(const char16_t* s, std::size_t n, unsigned char* out, std::size_t room, std::size_t& written)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(0x7FF);
    const __m128i ascii = _mm_set1_epi16(0x80);
    std::size_t i = 0;
    std::size_t o = 0;
    while (n - i >= 8 && room - o >= 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(u, limit), zero)) != 0xFFFF)
            break;
        const __m128i isAscii = _mm_cmplt_epi16(u, ascii); // every unit is below 0x800: no sign
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
        const __m128i trail = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i pair = _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
        const __m128i lanes = _mm_or_si128(_mm_and_si128(isAscii, u), _mm_andnot_si128(isAscii, pair));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(isAscii, zero)));
        const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(KeepTable.Keep[mask]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(lanes, keep));
        o += 16 - static_cast<std::size_t>(__builtin_popcount(mask));
        i += 8;
    }
    written = o;
    return i;
}

// Counts as EncodeTwoByteRun writes; SSE2 is there on every such processor.
std::size_t CountTwoByteRun(const char16_t* s, std::size_t n, std::size_t& bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(0x7FF);
    const __m128i ascii = _mm_set1_epi16(0x7F);
    std::size_t i = 0;
    std::size_t twos = 0;
    while (n - i >= 8) {
        // Lane counters of two-byte units, summed before one of them can overflow.
        __m128i count = zero;
        int k = 0;
        for (; k < 4096 && n - i >= 8; ++k, i += 8) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(u, limit), zero)) != 0xFFFF)
                break;
            count = _mm_sub_epi16(count, _mm_cmpgt_epi16(u, ascii));
        }
        const __m128i sums = _mm_madd_epi16(count, _mm_set1_epi16(1));
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        twos += static_cast<std::size_t>(lanes[0]) + static_cast<std::size_t>(lanes[1]) +
                static_cast<std::size_t>(lanes[2]) + static_cast<std::size_t>(lanes[3]);
        if (k < 4096 && n - i >= 8)
            break; // stopped at a unit that needs more
    }
    bytes = i + twos;
    return i;
}

const bool HasSsse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#endif

// One pass over the text: with Write false it only counts the bytes, so the result is allocated once;
// with Write true out holds exactly size bytes.
template <bool Write>
std::size_t EncodeUtf8Pass(const char16_t* s, std::size_t n, bool paragraphBreaks, unsigned char* out,
                           std::size_t size)
{
    std::size_t o = 0;
    auto put = [&](char32_t b) {
        if constexpr (Write)
            out[o] = static_cast<unsigned char>(b);
        ++o;
    };
    std::size_t i = 0;
    while (i < n) {
#if defined(__x86_64__) || defined(__i386__)
        std::size_t written = 0;
        if constexpr (Write) {
            if (HasSsse3)
                i += EncodeTwoByteRun(s + i, n - i, out + o, size - o, written);
        } else {
            i += CountTwoByteRun(s + i, n - i, written);
        }
        o += written;
#endif
        // Eight units a step while none needs three bytes; writing two bytes for every unit (the second
        // overwritten after a one-byte unit) keeps it free of branches, so room for 16 is wanted.
        while (n - i >= 8 && (!Write || size - o >= 16)) {
            const int twos = TwoByteUnits(s + i);
            if (twos < 0)
                break;
            if constexpr (Write) {
                unsigned char* d = out + o;
                for (std::size_t k = 0; k < 8; ++k) {
                    const unsigned c = s[i + k];
                    const auto wide = static_cast<unsigned>(c >= 0x80);
                    d[0] = static_cast<unsigned char>(wide != 0 ? 0xC0 | (c >> 6) : c);
                    d[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                    d += 1 + wide;
                }
            }
            o += 8 + static_cast<std::size_t>(twos);
            i += 8;
        }
        // One unit at a time up to and with the next one that needs more than two bytes, which is what
        // stopped the steps above (or the end is near).
        char32_t c = 0;
        while (i < n && (c = s[i]) < 0x800) {
            ++i;
            if (c < 0x80) {
                put(c);
            } else {
                put(0xC0 | (c >> 6));
                put(0x80 | (c & 0x3F));
            }
        }
        if (i == n)
            break;
        ++i;
        if (IsHighSurrogate(c) && i < n && IsLowSurrogate(s[i])) {
            c = PairValue(static_cast<char16_t>(c), s[i++]);
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else if (IsEscape(c)) {
            put(c - EscapeBase);
        } else if (IsSurrogate(c)) {
            put('?');
        } else if (c == 0x2029 && paragraphBreaks) {
            put('\r');
            put('\n');
        } else {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return o;
}

std::string EncodeUtf8(QStringView text, bool paragraphBreaks)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    const std::size_t size = EncodeUtf8Pass<false>(s, n, paragraphBreaks, nullptr, 0);
    std::string result = BigString(size);
    EncodeUtf8Pass<true>(s, n, paragraphBreaks, reinterpret_cast<unsigned char*>(result.data()), size);
    return result;
}

QString FitToUtf8(QStringView text)
{
    QString result = text.toString();
    char16_t* s = Units(result);
    const auto n = static_cast<std::size_t>(result.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1]))
            ++i;
        else if (IsSurrogate(s[i]) || IsDocumentBreak(s[i]))
            s[i] = u'?';
    }
    return result;
}

// ---- Single-byte sets

QString DecodeSingleByte(std::string_view bytes, const TCodePage::TByteTables& tables)
{
    const unsigned char* p = Bytes(bytes);
    QString result(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* out = Units(result);
    AdviseHugePages(out, bytes.size() * sizeof(char16_t));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = tables.Decode[p[i]];
    return result;
}

std::string EncodeSingleByte(QStringView text, bool paragraphBreaks, const TCodePage::TByteTables& tables)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    const auto extra = paragraphBreaks ? static_cast<std::size_t>(std::count(s, s + n, u'\x2029')) : 0;
    std::string result = BigString(n + extra);
    char* out = result.data();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        const std::uint16_t b = tables.Encode[c];
        if (b != TCodePage::TByteTables::NoByte) {
            *out++ = static_cast<char>(b);
        } else if (c == u'\x2029' && paragraphBreaks) {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1]))
                ++i;
            *out++ = '?';
        }
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

QString FitToSingleByte(QStringView text, const TCodePage::TByteTables& tables)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = Units(result);
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            *out++ = u'?';
            ++i;
        } else if (IsSurrogate(c) || tables.Encode[c] == TCodePage::TByteTables::NoByte) {
            *out++ = u'?';
        } else {
            *out++ = c;
        }
    }
    Trim(result, out);
    return result;
}

// ---- Other multi-byte sets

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

    // The character at p: its bytes and code points, 0 bytes when it does not decode.
    std::size_t Next(const char* p, std::size_t left, char32_t (&points)[TCharConverter::MaxPoints],
                     std::size_t& count) const
    {
        return FChars.Decode(std::string_view(p, left), points, count);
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
        std::size_t used = set.Next(bytes.data() + i, n - i, points, count);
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

// Calls takePoint for each code point of text and takeOther for each lone surrogate.
template <class TakePoint, class TakeOther>
void ForEachPoint(QStringView text, TakePoint takePoint, TakeOther takeOther)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            takePoint(PairValue(s[i], s[i + 1]));
            ++i;
        } else if (IsSurrogate(s[i])) {
            takeOther(s[i]);
        } else {
            takePoint(char32_t(s[i]));
        }
    }
}

std::string EncodeMultiByte(QStringView text, bool paragraphBreaks, const TCodePage& cp)
{
    TMultiByte set(cp.Name());
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    ForEachPoint(
        text,
        [&](char32_t c) {
            if (c < 0x80 && set.AsciiCompatible()) {
                result += static_cast<char>(c);
            } else if (c == 0x2029 && paragraphBreaks) {
                result += "\r\n";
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

} // namespace

QString DecodeAnsi(std::string_view bytes, const TCodePage& cp)
{
    if (cp.IsUtf8())
        return DecodeUtf8(bytes);
    if (const TCodePage::TByteTables* tables = cp.ByteTables())
        return DecodeSingleByte(bytes, *tables);
    return DecodeMultiByte(bytes, cp);
}

std::string EncodeAnsi(QStringView text, bool paragraphBreaks, const TCodePage& cp)
{
    if (cp.IsUtf8())
        return EncodeUtf8(text, paragraphBreaks);
    if (const TCodePage::TByteTables* tables = cp.ByteTables())
        return EncodeSingleByte(text, paragraphBreaks, *tables);
    return EncodeMultiByte(text, paragraphBreaks, cp);
}

std::size_t EncodedSize(QStringView text, bool paragraphBreaks, const TCodePage& cp)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    if (cp.IsUtf8())
        return EncodeUtf8Pass<false>(s, n, paragraphBreaks, nullptr, 0);
    if (const TCodePage::TByteTables* tables = cp.ByteTables()) {
        // One byte a unit, a break two, a surrogate pair one '?'.
        std::size_t size = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (s[i] == u'\x2029' && paragraphBreaks &&
                tables->Encode[s[i]] == TCodePage::TByteTables::NoByte)
                ++size;
            else if (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
                --size;
                ++i;
            }
        }
        return size;
    }
    return EncodeMultiByte(text, paragraphBreaks, cp).size();
}

QString FitToCodePage(QStringView text, const TCodePage& cp)
{
    if (cp.IsUtf8())
        return FitToUtf8(text);
    if (const TCodePage::TByteTables* tables = cp.ByteTables())
        return FitToSingleByte(text, *tables);
    return FitToMultiByte(text, cp);
}

namespace {

void AppendByte(QString& out, unsigned char b)
{
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    out += u"\\x";
    out += Digits[b >> 4];
    out += Digits[b & 0xF];
}

// Characters a name may hold that draw as nothing, or as something other than themselves.
bool Invisible(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Nothing in the text needs writing out as bytes.
bool ShowsAsItIs(QStringView text)
{
    bool plain = true;
    ForEachPoint(
        text, [&](char32_t c) { plain = plain && !Invisible(c); }, [&](char16_t) { plain = false; });
    return plain;
}

} // namespace

QString ShowDecoded(QStringView text, const TCodePage& cp)
{
    if (ShowsAsItIs(text))
        return text.toString();
    QString out;
    out.reserve(text.size());
    ForEachPoint(
        text,
        [&](char32_t c) {
            if (!Invisible(c)) {
                char16_t units[2];
                out.append(QStringView(units, PutPoint(units, c) - units));
                return;
            }
            char16_t units[2];
            const QStringView one(units, PutPoint(units, c) - units);
            for (const char b : EncodeAnsi(one, false, cp))
                AppendByte(out, static_cast<unsigned char>(b));
        },
        [&](char16_t c) {
            if (IsEscape(c))
                AppendByte(out, static_cast<unsigned char>(c - EscapeBase));
            else
                out += QChar(QChar::ReplacementCharacter);
        });
    return out;
}

QString ShowBytes(std::string_view bytes, const TCodePage& cp)
{
    QString text = DecodeAnsi(bytes, cp);
    return ShowsAsItIs(text) ? text : ShowDecoded(text, cp);
}

qsizetype FirstUnencodable(QStringView text, const TCodePage& cp)
{
    const TCodePage::TByteTables* tables = cp.ByteTables();
    std::optional<TMultiByte> set;
    if (!cp.IsUtf8() && tables == nullptr)
        set.emplace(cp.Name());
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool pair = IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1]);
        if (!pair && IsSurrogate(s[i]))
            return static_cast<qsizetype>(i);
        const char32_t c = pair ? PairValue(s[i], s[i + 1]) : char32_t(s[i]);
        bool held = true;
        if (tables != nullptr)
            held = !pair && tables->Encode[c] != TCodePage::TByteTables::NoByte;
        else if (set)
            held = (c < 0x80 && set->AsciiCompatible()) || !set->BytesOf(c).empty();
        if (!held)
            return static_cast<qsizetype>(i);
        if (pair)
            ++i;
    }
    return -1;
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(QStringView text)
{
    return text.toUtf8().toStdString();
}

namespace backend {

std::string LowerCase(std::string_view text)
{
    return EncodeAnsi(DecodeAnsi(text).toLower());
}

std::string UpperCase(std::string_view text)
{
    return EncodeAnsi(DecodeAnsi(text).toUpper());
}

std::string AnsiFromUtf8(std::string_view text)
{
    return EncodeAnsi(FromUtf8(text));
}

} // namespace backend
