// Names and messages as the user is shown them (ShowBytes, ShowDecoded, and DisplayName for the program's
// questions): bytes that do not decode and characters that draw as nothing or as another written as \xHH.
#include "platform/Backend_p.h"
#include "platform/qt/Codec_p.h"
#include "platform/qt/TextConversion_p.h"

#include <QChar>

using codec::EscapeBase;
using codec::ForEachPoint;
using codec::IsEscape;
using codec::PutPoint;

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
            for (const char b : EncodeAnsi(one, cp))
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

std::string backend::DisplayName(std::string_view fileName)
{
    return ToUtf8(ShowBytes(fileName));
}
