// The edit area's text model against a plain string: random edits, undo, redo and marks of the clean
// state, each followed by a check of the text, its lines, the character steps and what OnChange told.
// At the end the whole history is undone and redone, every state met again in its order. The first
// byte picks the code page, the next ones the first text (repeated into a long one where asked); the rest
// are the operations.
#include "FuzzCheck.h"
#include "platform/LineBreaks.h"
#include "platform/TextModel_p.h"
#include "tests/support/CharStarts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const TCodePage& PickCodePage(std::uint8_t selector)
{
    // UTF-16LE is the one set whose characters hold byte 10 and 13; Shift_JIS is walked a character at
    // a time, EUC-JP and GB18030 are multi-byte sets whose breaks are bytes.
    static const TCodePage pages[] = {TCodePage::FromName("UTF-8"),     TCodePage::FromName("CP1251"),
                                      TCodePage::FromName("SHIFT_JIS"), TCodePage::FromName("UTF-16LE"),
                                      TCodePage::FromName("EUC-JP"),    TCodePage::FromName("GB18030")};
    return pages[selector % std::size(pages)];
}

class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool Empty() const { return FPos >= FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    std::string Bytes(std::size_t n)
    {
        n = std::min(n, FSize - std::min(FPos, FSize));
        std::string s(reinterpret_cast<const char*>(FData) + FPos, n);
        FPos += n;
        return s;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// The line starts of a normalised text: after each CR LF that is a character.
std::vector<std::size_t> LineStarts(std::string_view text, const std::vector<std::size_t>& chars)
{
    std::vector<std::size_t> lines{0};
    for (std::size_t k = 0; k + 1 < chars.size(); ++k)
        if (chars[k + 1] - chars[k] == 2 && text[chars[k]] == '\r' && text[chars[k] + 1] == '\n')
            lines.push_back(chars[k + 1]);
    return lines;
}

// Returns the text's character starts. The steps are checked at every position where every is asked
// or the text is short, else at a sample.
std::vector<std::size_t> CheckHolds(const TTextModel& model, const std::string& text, bool every = true)
{
    FuzzCheck(model.Text() == text, "Text() is the string");
    FuzzCheck(model.Size() == text.size(), "Size() is the string's");
    FuzzCheck(LineBreaksAreCrLf(text, model.CodePage()), "every break is CR LF");
    std::vector<std::size_t> chars = CharStarts(text, model.CodePage());
    const std::vector<std::size_t> lines = LineStarts(text, chars);
    FuzzCheck(model.LineCount() == lines.size(), "LineCount");
    for (std::size_t line = 0; line < lines.size(); ++line) {
        FuzzCheck(model.LineStart(line) == lines[line], "LineStart");
        FuzzCheck(model.LineEnd(line) == (line + 1 < lines.size() ? lines[line + 1] - 2 : text.size()),
                  "LineEnd");
    }
    std::size_t line = 0;
    std::size_t k = 0;
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        if (line + 1 < lines.size() && pos == lines[line + 1])
            ++line;
        FuzzCheck(model.LineOf(pos) == line, "LineOf");
        while (k + 1 < chars.size() && chars[k + 1] <= pos)
            ++k;
        // A sample: every 13th position (257th in a long text) and the first ones of each stretch that a
        // walk of a long line remembers.
        const bool sampled =
            text.size() > 2000 ? pos % 257 == 0 : every || text.size() <= 128 || pos % 13 == 0;
        if (!sampled && pos % 1024 >= 24)
            continue;
        FuzzCheck(model.CharStart(pos) == chars[k], "CharStart");
        FuzzCheck(model.NextChar(pos) == (pos == text.size() ? pos : chars[k + 1]), "NextChar");
        FuzzCheck(model.PrevChar(pos) == (pos == 0 ? 0 : chars[chars[k] == pos ? k - 1 : k]), "PrevChar");
    }
    return chars;
}

// What OnChange told, against the text before and after.
void CheckChange(const std::optional<TTextModel::TChange>& change, const std::string& before,
                 const std::string& after, std::size_t breaksBefore, std::size_t breaksAfter)
{
    if (before == after)
        return;
    FuzzCheck(change.has_value(), "a change is told");
    const TTextModel::TChange& c = *change;
    FuzzCheck(c.From + c.Removed <= before.size() && c.From + c.Added <= after.size(),
              "the change lies inside");
    FuzzCheck(before.size() - c.Removed == after.size() - c.Added, "the sizes add up");
    FuzzCheck(before.compare(0, c.From, after, 0, c.From) == 0, "the bytes before the change stay");
    FuzzCheck(before.compare(c.From + c.Removed, std::string::npos, after, c.From + c.Added) == 0,
              "the bytes after the change stay");
    FuzzCheck(breaksBefore - c.RemovedBreaks + c.AddedBreaks == breaksAfter, "the breaks add up");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TInput in(data, size);
    const TCodePage& cp = PickCodePage(in.Byte());
    const std::uint8_t first = in.Byte();
    std::string raw = in.Bytes(first & 0x3F);
    // A long line, for the walks that remember where they went.
    if ((first & 0x80) != 0 && !raw.empty()) {
        const std::string line(raw);
        while (raw.size() < 4600)
            raw += line;
    }
    const std::string text = NormalizeLineBreaks(raw, cp);
    TTextModel model(cp);
    if ((first & 0x40) != 0)
        model.TakeText(std::move(raw));
    else
        model.SetText(raw);
    std::optional<TTextModel::TChange> change;
    model.OnChange = [&](const TTextModel::TChange& c) {
        FuzzCheck(!change.has_value(), "one change told for each");
        change = c;
    };
    // The states of the history in order, the one the model is at, and the clean one (none: -1).
    std::vector<std::string> states{text};
    std::size_t at = 0;
    std::ptrdiff_t clean = 0;
    std::vector<std::size_t> chars = CheckHolds(model, text);
    for (int ops = 0; !in.Empty() && ops < 64; ++ops) {
        const std::uint8_t op = in.Byte();
        const std::string before = states[at];
        const std::size_t breaksBefore = model.BreakCount();
        auto snap = [&](std::uint8_t b) {
            const std::size_t pos =
                before.size() < 256 ? b % (before.size() + 1) : b * (before.size() + 1) / 256;
            return *(std::upper_bound(chars.begin(), chars.end(), pos) - 1);
        };
        change.reset();
        switch (op % 8) {
        case 0:
        case 1:
        case 2: {
            // Typing puts bytes in, a deletion takes them out, as the edit area's keys do: so the states
            // that one undo step spans all differ in size, and each is found again without doubt.
            const auto kind = static_cast<TTextModel::TEditKind>((op >> 3) % 4);
            std::size_t from = snap(in.Byte());
            std::size_t to = kind == TTextModel::TEditKind::Typing ? from : snap(in.Byte());
            std::string bytes = in.Bytes(in.Byte() % 8);
            if (kind == TTextModel::TEditKind::DeleteBack || kind == TTextModel::TEditKind::DeleteForward)
                bytes.clear();
            const std::size_t end = model.Replace(from, to, bytes, kind);
            if (to < from)
                std::swap(from, to);
            const std::string put = NormalizeLineBreaks(bytes, cp);
            std::string after = before;
            after.replace(from, to - from, put);
            // Where a character took in a CR, each lone break before the end of the bytes put in gets a
            // byte, which moves that end on.
            std::size_t mends = 0;
            const std::vector<std::size_t> walked = CharStarts(after, cp);
            for (std::size_t k = 0; k + 1 < walked.size() && walked[k] < from + put.size(); ++k) {
                const char c = after[walked[k]];
                mends += (c == '\r' || c == '\n') && walked[k + 1] - walked[k] != 2 ? 1 : 0;
            }
            FuzzCheck(end == from + put.size() + mends, "Replace gives the end of what it put in");
            if (cp.LineBreaksAreBytes())
                FuzzCheck(mends == 0 && NormalizeLineBreaks(after, cp) == after,
                          "bytes put in between characters keep CR LF");
            else
                after = NormalizeLineBreaks(after, cp);
            if (after != before) {
                states.resize(at + 1);
                if (clean > static_cast<std::ptrdiff_t>(at))
                    clean = -1;
                states.push_back(after);
                ++at;
            }
            break;
        }
        case 3: {
            const bool could = at > 0;
            FuzzCheck(model.CanUndo() == could, "CanUndo");
            model.Undo();
            if (could) {
                do
                    --at;
                while (at > 0 && states[at] != model.Text());
            }
            break;
        }
        case 4: {
            const bool could = at + 1 < states.size();
            FuzzCheck(model.CanRedo() == could, "CanRedo");
            model.Redo();
            if (could) {
                do
                    ++at;
                while (at + 1 < states.size() && states[at] != model.Text());
            }
            break;
        }
        case 5:
            model.CloseStep();
            break;
        case 6:
            model.SetModified((op & 8) != 0);
            clean = (op & 8) != 0 ? -1 : static_cast<std::ptrdiff_t>(at);
            break;
        case 7: {
            const std::size_t from = in.Byte() % (before.size() + 1);
            const std::size_t to = in.Byte() % (before.size() + 1);
            FuzzCheck(model.Contiguous(from, to) == (from < to ? before.substr(from, to - from) : ""),
                      "Contiguous gives the range");
            break;
        }
        }
        // Every position after every fourth operation, a sample after the others: a step gone wrong
        // stays wrong until the text changes there.
        chars = CheckHolds(model, states[at], ops % 4 == 3);
        CheckChange(change, before, states[at], breaksBefore, model.BreakCount());
        FuzzCheck(model.Modified() == (clean != static_cast<std::ptrdiff_t>(at)),
                  "Modified follows the clean mark");
    }
    // The history replayed: back to the start and forward to the end, each state met in order.
    model.OnChange = nullptr;
    const std::size_t last = states.size() - 1;
    while (model.CanUndo()) {
        model.Undo();
        do
            FuzzCheck(at-- > 0, "undo stays within the history");
        while (states[at] != model.Text());
    }
    FuzzCheck(at == 0, "undo goes back to the first text");
    CheckHolds(model, states[0]);
    while (model.CanRedo()) {
        model.Redo();
        do
            FuzzCheck(++at <= last, "redo stays within the history");
        while (states[at] != model.Text());
    }
    FuzzCheck(at == last, "redo goes forward to the last text");
    CheckHolds(model, states[last]);
    return 0;
}
