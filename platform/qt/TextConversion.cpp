// Between bytes and QString: each operation of the seam goes to the codec of its code page (qt/Codec_p.h),
// chosen here once; then the program's own UTF-8.
#include "platform/qt/Codec_p.h"
#include "platform/qt/TextConversion_p.h"

namespace {

// The one place that tells the kinds of code page apart.
const codec::TCodec& CodecOf(const TCodePage& cp)
{
    if (cp.IsUtf8())
        return codec::Utf8;
    if (cp.IsSingleByte())
        return codec::SingleByte;
    return codec::MultiByte;
}

} // namespace

QString DecodeAnsi(std::string_view bytes, const TCodePage& cp)
{
    return CodecOf(cp).Decode(bytes, cp);
}

std::string EncodeAnsi(QStringView text, const TCodePage& cp)
{
    return CodecOf(cp).Encode(text, cp);
}

QString FitToCodePage(QStringView text, const TCodePage& cp)
{
    return CodecOf(cp).Fit(text, cp);
}

qsizetype FirstUnencodable(QStringView text, const TCodePage& cp)
{
    return CodecOf(cp).FirstUnencodable(text, cp);
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(QStringView text)
{
    return text.toUtf8().toStdString();
}
