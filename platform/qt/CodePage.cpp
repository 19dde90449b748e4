// The code page's text services on Linux that only Qt knows: letter case and the program's own text in
// the code page, through the one seam between bytes and QString.
#include "platform/Charset_p.h"
#include "platform/qt/TextConversion_p.h"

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
