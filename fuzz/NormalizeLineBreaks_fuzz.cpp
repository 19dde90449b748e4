// NormalizeLineBreaks against the rule written out one step at a time: CR LF, lone CR and lone LF each
// become CR LF, everything else stays, and a multi-byte character is never split. The first byte picks
// the code page.
#include "FuzzCheck.h"
#include "textfile/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

const TCodePage& PickCodePage(std::uint8_t selector)
{
    // UTF-16LE is the one set whose characters hold byte 10 and 13.
    static const TCodePage pages[] = {TCodePage::FromName("UTF-8"), TCodePage::FromName("CP1251"),
                                      TCodePage::FromName("SHIFT_JIS"), TCodePage::FromName("UTF-16LE")};
    return pages[selector % std::size(pages)];
}

// Where CR and LF bytes can only be breaks.
std::string ByteReference(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A break counts only where a character starts.
std::string CharacterReference(std::string_view text, const TCodePage& cp)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        const std::size_t n = cp.CharLength(text, i);
        FuzzCheck(n >= 1 && n <= text.size() - i, "CharLength within the text");
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const TCodePage& cp = PickCodePage(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string expected = CharacterReference(text, cp);
    if (cp.LineBreaksAreBytes())
        FuzzCheck(ByteReference(text) == expected, "no character of a byte-break code page holds CR or LF");
    const std::string normalized = NormalizeLineBreaks(text, cp);
    FuzzCheck(normalized == expected, "NormalizeLineBreaks matches the reference");
    // In place, with and without room for what it adds.
    for (const std::size_t room : {text.size(), expected.size()}) {
        std::string inPlace;
        inPlace.reserve(room);
        inPlace = text;
        NormalizeLineBreaksOf(inPlace, cp);
        FuzzCheck(inPlace == expected, "NormalizeLineBreaksOf matches the reference");
    }
    // A loaded text saved and loaded again must not change.
    FuzzCheck(NormalizeLineBreaks(normalized, cp) == normalized, "NormalizeLineBreaks is idempotent");
    return 0;
}
