// Line breaks made CR LF in the code page's text: byte by byte through the scans where CR and LF are
// always breaks, else a character at a time.
#include "platform/LineBreaks.h"

#include "platform/BreakScan_p.h"

namespace {

// Length of the break at p (a CR or LF): 2 for CR LF, else 1.
std::size_t BreakLength(const char* p, const char* end)
{
    return *p == '\r' && p + 1 != end && p[1] == '\n' ? 2 : 1;
}

// Walks the text as the code page's characters: onBreak(length) for each break, onRun(pos, length) for
// each stretch of other bytes.
template <class OnBreak, class OnRun>
void WalkCharacters(std::string_view text, const TCodePage& cp, OnBreak onBreak, OnRun onRun)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t pos = 0;
    std::size_t run = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\r' || c == '\n') {
            if (run < pos)
                onRun(run, pos - run);
            const std::size_t length = BreakLength(begin + pos, end);
            onBreak(length);
            pos += length;
            run = pos;
        } else {
            const std::size_t length = cp.CharLength(text, pos);
            pos += length < text.size() - pos ? length : text.size() - pos;
        }
    }
    if (run < pos)
        onRun(run, pos - run);
}

// Where a character can hold a CR or LF byte: its length once normalised.
std::size_t NormalizedLength(std::string_view text, const TCodePage& cp)
{
    std::size_t lone = 0;
    WalkCharacters(
        text, cp, [&](std::size_t length) { lone += 2 - length; }, [](std::size_t, std::size_t) {});
    return text.size() + lone;
}

std::string NormalizeCharacters(std::string_view text, const TCodePage& cp, std::size_t length)
{
    std::string out;
    out.reserve(length);
    WalkCharacters(
        text, cp, [&](std::size_t) { out.append("\r\n", 2); },
        [&](std::size_t pos, std::size_t runLength) { out.append(text.data() + pos, runLength); });
    return out;
}

} // namespace

std::string NormalizeLineBreaks(std::string_view text, const TCodePage& cp)
{
    if (cp.LineBreaksAreBytes())
        return NormalizeBreakBytes(text, BreakScanBest());
    const std::size_t length = NormalizedLength(text, cp);
    return length == text.size() ? std::string(text) : NormalizeCharacters(text, cp, length);
}

std::string NormalizeLineBreaks(std::string_view text)
{
    return NormalizeLineBreaks(text, TCodePage::System());
}

void NormalizeLineBreaksOf(std::string& text, const TCodePage& cp)
{
    if (cp.LineBreaksAreBytes()) {
        NormalizeBreakBytesOf(text, BreakScanBest());
        return;
    }
    const std::size_t length = NormalizedLength(text, cp);
    if (length != text.size())
        text = NormalizeCharacters(text, cp, length);
}

bool LineBreaksAreCrLf(std::string_view text, const TCodePage& cp)
{
    if (!cp.LineBreaksAreBytes())
        return NormalizedLength(text, cp) == text.size();
    // The scan sees every lone break but an LF that starts the text.
    const char* const end = text.data() + text.size();
    return text.empty() || (text.front() != '\n' && BreakScanBest().Count(text.data(), end, end) == 0);
}
