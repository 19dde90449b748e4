// The edit area's text model: the code page's bytes in a gap buffer, the starts of its lines and the edit
// history. Breaks are found bytewise where the code page allows it, else by walking its characters as
// LineBreaks.cpp does, so that the model and a loaded file agree on every break.
#include "platform/BreakScan_p.h"
#include "platform/LineBreaks.h"
#include "platform/Memory.h"
#include "platform/TextModel_p.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// The bytes looked at for one character: more than the longest character of any set.
constexpr std::size_t Window = 16;
// Where characters are walked from a line's start, the walk leaves a mark every so many bytes, a
// character start to walk from next time, so that a long line is walked once.
constexpr std::size_t MarkStep = 1024;

} // namespace

// A large text gets a gap in proportion, so that pasting is linear.
std::size_t TTextModel::GapFor(std::size_t size)
{
    return std::max<std::size_t>(4096, size / 32);
}

namespace {

// A text that outgrows its buffer is copied into a larger one a piece at a time, each piece's pages given
// back once copied, so that a large text is never held twice.
constexpr std::size_t Piece = std::size_t{1} << 20;

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The end of the character at text[pos], walked as the line breaks are: a CR LF, a lone CR or LF, else
// what the code page takes.
std::size_t CharEndIn(std::string_view text, std::size_t pos, const TCodePage& cp)
{
    const char c = text[pos];
    if (c == '\r')
        return pos + (pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1);
    if (c == '\n')
        return pos + 1;
    return std::min(pos + cp.CharLength(text, pos), text.size());
}

// The line starts of text walked a character at a time from its start, offset by base.
void AppendWalkedStarts(std::string_view text, std::size_t base, const TCodePage& cp,
                        std::vector<std::uint32_t>& starts)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = CharEndIn(text, pos, cp);
        if (text[pos] == '\r' || text[pos] == '\n')
            starts.push_back(static_cast<std::uint32_t>(base + end));
        pos = end;
    }
}

// Room for size elements, grown by doubling so that one more at a time stays linear.
template <class T> void ReserveFor(std::vector<T>& v, std::size_t size)
{
    if (size > v.capacity())
        v.reserve(std::max(size, 2 * v.capacity()));
}

} // namespace

TTextModel::TTextModel(const TCodePage& cp) : FCodePage(cp), FWalk(!cp.LineBreaksAreBytes()) {}

void TTextModel::SetText(std::string_view text)
{
    // The gap is made with the copy, so that the first key does not copy the text again.
    if (!FWalk && LineBreaksAreCrLf(text, FCodePage)) {
        const std::size_t room = text.size() + GapFor(text.size());
        std::string copy;
        copy.reserve(room);
        AdviseHugePages(copy.data(), room);
        copy.append(text);
        Adopt(std::move(copy));
        return;
    }
    Adopt(NormalizeLineBreaks(text, FCodePage));
}

void TTextModel::TakeText(std::string&& text)
{
    NormalizeLineBreaksOf(text, FCodePage);
    Adopt(std::move(text));
}

// Everything that can fail is done before the model changes, so that a text that does not fit leaves the
// one there was.
void TTextModel::Adopt(std::string&& text)
{
    if (text.size() > MaxSize)
        throw std::length_error("The text is too long");
    TChange change{0, Size(), text.size(), BreakCount(), 0};
    TLineStarts starts;
    if (FWalk) {
        AppendWalkedStarts(text, 0, FCodePage, starts);
    } else {
        // A normalised text's breaks are CR LF, so an LF always ends one.
        starts.reserve(CountLineFeeds(text));
        AppendLineFeedEnds(text, 0, starts);
    }
    change.AddedBreaks = starts.size();
    FBuffer = std::move(text);
    FGapStart = FBuffer.size();
    // Room the string has already is the gap.
    FBuffer.resize(std::min(FBuffer.capacity(), FGapStart + GapFor(FGapStart)));
    FGapEnd = FBuffer.size();
    FLineStarts = std::move(starts);
    FMarks.clear();
    FSteps.clear();
    FDone = 0;
    FClean = 0;
    FMergeable = false;
    Notify(change);
}

std::size_t TTextModel::Size() const
{
    return FBuffer.size() - GapSize();
}

std::size_t TTextModel::LineCount() const
{
    return FLineStarts.size() + 1;
}

std::size_t TTextModel::LineStart(std::size_t line) const
{
    if (line == 0)
        return 0;
    return line <= FLineStarts.size() ? FLineStarts[line - 1] : Size();
}

std::size_t TTextModel::LineEnd(std::size_t line) const
{
    return line < FLineStarts.size() ? FLineStarts[line] - 2 : Size();
}

std::size_t TTextModel::LineOf(std::size_t pos) const
{
    return static_cast<std::size_t>(std::upper_bound(FLineStarts.begin(), FLineStarts.end(), pos) -
                                    FLineStarts.begin());
}

char TTextModel::At(std::size_t pos) const
{
    return pos < FGapStart ? FBuffer[pos] : FBuffer[pos + GapSize()];
}

void TTextModel::ForEachSlice(std::size_t from, std::size_t to,
                              const std::function<void(std::string_view)>& take) const
{
    to = std::min(to, Size());
    if (from >= to)
        return;
    if (from < FGapStart)
        take(std::string_view(FBuffer.data() + from, std::min(to, FGapStart) - from));
    if (to > FGapStart) {
        const std::size_t after = std::max(from, FGapStart);
        take(std::string_view(FBuffer.data() + after + GapSize(), to - after));
    }
}

std::string TTextModel::Text(std::size_t from, std::size_t to) const
{
    std::string text;
    text.reserve(from < to ? std::min(to, Size()) - std::min(from, Size()) : 0);
    ForEachSlice(from, to, [&](std::string_view slice) { text.append(slice); });
    return text;
}

std::string_view TTextModel::Contiguous(std::size_t from, std::size_t to)
{
    to = std::min(to, Size());
    if (from >= to)
        return {};
    if (from < FGapStart && FGapStart < to)
        MoveGap(to - FGapStart <= FGapStart - from ? to : from, 0);
    return {FBuffer.data() + from + (from >= FGapStart ? GapSize() : 0), to - from};
}

void TTextModel::MoveGap(std::size_t pos, std::size_t room)
{
    if (GapSize() < room) {
        const std::size_t size = Size();
        const std::size_t gap = room + GapFor(size);
        const std::size_t tail = FBuffer.size() - FGapEnd;
        if (size + gap <= FBuffer.capacity()) {
            FBuffer.resize(size + gap);
            std::memmove(FBuffer.data() + FBuffer.size() - tail, FBuffer.data() + FGapEnd, tail);
        } else {
            // Copied with the gap at pos, so that no bytes are moved after.
            std::string grown;
            grown.reserve(size + gap);
            AdviseHugePages(grown.data(), size + gap);
            auto copy = [&](std::size_t from, std::size_t to) {
                ForEachSlice(from, to, [&](std::string_view slice) {
                    char* const held = FBuffer.data() + (slice.data() - FBuffer.data());
                    for (std::size_t p = 0; p < slice.size(); p += Piece) {
                        const std::size_t n = std::min(Piece, slice.size() - p);
                        grown.append(held + p, n);
                        ReleasePages(held + p, n);
                    }
                });
            };
            copy(0, pos);
            grown.append(gap, '\0');
            copy(pos, size);
            FBuffer = std::move(grown);
            FGapStart = pos;
            FGapEnd = pos + gap;
            return;
        }
        FGapEnd = FBuffer.size() - tail;
    }
    if (pos < FGapStart) {
        const std::size_t n = FGapStart - pos;
        std::memmove(FBuffer.data() + FGapEnd - n, FBuffer.data() + pos, n);
        FGapStart -= n;
        FGapEnd -= n;
    } else if (pos > FGapStart) {
        const std::size_t n = pos - FGapStart;
        std::memmove(FBuffer.data() + FGapStart, FBuffer.data() + FGapEnd, n);
        FGapStart += n;
        FGapEnd += n;
    }
}

std::size_t TTextModel::WalkEnd(std::size_t pos) const
{
    const std::size_t n = std::min(Window, Size() - pos);
    if (pos + n <= FGapStart)
        return pos + CharEndIn(std::string_view(FBuffer.data() + pos, n), 0, FCodePage);
    if (pos >= FGapStart)
        return pos + CharEndIn(std::string_view(FBuffer.data() + pos + GapSize(), n), 0, FCodePage);
    char window[Window];
    for (std::size_t i = 0; i < n; ++i)
        window[i] = At(pos + i);
    return pos + CharEndIn(std::string_view(window, n), 0, FCodePage);
}

std::size_t TTextModel::WalkFrom(std::size_t pos) const
{
    // A line starts with a character, and so does each mark.
    const std::size_t start = LineStart(LineOf(pos));
    const auto mark = std::upper_bound(FMarks.begin(), FMarks.end(), pos);
    return mark != FMarks.begin() && *(mark - 1) > start ? *(mark - 1) : start;
}

void TTextModel::DropMarks(std::size_t from)
{
    // A character's length hangs on at most Window bytes: those that start before from - Window stay.
    const std::size_t kept = from >= Window ? from - Window : 0;
    FMarks.erase(std::upper_bound(FMarks.begin(), FMarks.end(), kept), FMarks.end());
}

std::size_t TTextModel::WalkedCharStart(std::size_t pos) const
{
    const std::size_t start = WalkFrom(pos);
    const std::size_t end = std::min(pos + Window, Size());
    std::string copy;
    std::string_view text;
    if (end <= FGapStart) {
        text = std::string_view(FBuffer.data() + start, end - start);
    } else if (start >= FGapStart) {
        text = std::string_view(FBuffer.data() + start + GapSize(), end - start);
    } else {
        copy = Text(start, end);
        text = copy;
    }
    const std::size_t target = pos - start;
    std::vector<std::size_t> marks;
    std::size_t p = 0;
    for (std::size_t next = 0; (next = CharEndIn(text, p, FCodePage)) <= target;) {
        p = next;
        if (p - (marks.empty() ? 0 : marks.back() - start) >= MarkStep)
            marks.push_back(start + p);
    }
    // The marks walked past go in between the one walked from and the next.
    if (!marks.empty())
        FMarks.insert(std::upper_bound(FMarks.begin(), FMarks.end(), start), marks.begin(), marks.end());
    return start + p;
}

std::size_t TTextModel::CharStart(std::size_t pos) const
{
    const std::size_t size = Size();
    if (pos >= size)
        return size;
    if (FWalk || !(FCodePage.IsUtf8() || FCodePage.IsSingleByte()))
        return WalkedCharStart(pos);
    // Every LF of the text ends a CR LF.
    if (At(pos) == '\n')
        return pos > 0 ? pos - 1 : 0;
    if (FCodePage.IsSingleByte() || !IsUtf8Continuation(At(pos)))
        return pos;
    // A UTF-8 sequence holds no lead byte after its first: the nearest lead byte before pos, within a
    // sequence's length, starts the character that holds pos if any does.
    const std::size_t low = pos >= 3 ? pos - 3 : 0;
    for (std::size_t k = pos; k-- > low;) {
        if (IsUtf8Continuation(At(k)))
            continue;
        char window[4];
        const std::size_t n = std::min<std::size_t>(4, size - k);
        for (std::size_t i = 0; i < n; ++i)
            window[i] = At(k + i);
        return FCodePage.CharLength(std::string_view(window, n), 0) > pos - k ? k : pos;
    }
    return pos;
}

std::size_t TTextModel::NextChar(std::size_t pos) const
{
    if (pos >= Size())
        return Size();
    return WalkEnd(CharStart(pos));
}

std::size_t TTextModel::PrevChar(std::size_t pos) const
{
    pos = std::min(pos, Size());
    return pos == 0 ? 0 : CharStart(pos - 1);
}

std::size_t TTextModel::UpdateLineStarts(std::size_t from, std::size_t oldTo, std::size_t newTo,
                                         const TLineStarts& starts)
{
    const auto first = std::upper_bound(FLineStarts.begin(), FLineStarts.end(), from);
    const auto last = std::upper_bound(first, FLineStarts.end(), oldTo);
    const auto removed = static_cast<std::size_t>(last - first);
    for (auto it = last; it != FLineStarts.end(); ++it)
        *it = static_cast<std::uint32_t>(*it - oldTo + newTo);
    const std::size_t reused = std::min(removed, starts.size());
    const auto rest = std::copy_n(starts.begin(), reused, first);
    if (removed > reused)
        FLineStarts.erase(rest, last);
    else
        FLineStarts.insert(rest, starts.begin() + static_cast<std::ptrdiff_t>(reused), starts.end());
    return removed;
}

void TTextModel::PutBytes(std::size_t from, std::size_t to, std::string_view bytes)
{
    MoveGap(to, bytes.size() > to - from ? bytes.size() - (to - from) : 0);
    std::memcpy(FBuffer.data() + from, bytes.data(), bytes.size());
    FGapStart = from + bytes.size();
}

TTextModel::TApplied TTextModel::ReplaceRaw(std::size_t from, std::size_t to, std::string_view removed,
                                            std::string_view bytes)
{
    DropMarks(from);
    TApplied applied;
    TChange& change = applied.Change;
    change = {from, to - from, bytes.size(), 0, 0};
    const std::size_t added = from + bytes.size();
    applied.End = added;
    TLineStarts starts;
    if (!FWalk) {
        AppendLineFeedEnds(bytes, from, starts);
        ReserveFor(FLineStarts, FLineStarts.size() + starts.size());
        PutBytes(from, to, bytes);
        change.RemovedBreaks = UpdateLineStarts(from, to, added, starts);
        change.AddedBreaks = starts.size();
        return applied;
    }
    // A character's length can hang on the bytes after it (a sequence cut short or invalid), so the
    // characters on both sides of the edit may now be walked otherwise. Walk again from a character start
    // that no changed byte can reach, until the walk meets the old one, which went on from the old end.
    const std::size_t anchor = from >= Window ? WalkFrom(from - Window) : 0;
    PutBytes(from, to, bytes);
    std::size_t walked = anchor;
    std::size_t mendsBefore = 0; // lone breaks before the end of the bytes put in
    bool lone = false;
    bool headChanged = false; // a character before from is walked otherwise now
    for (std::size_t old = added; walked != old;) {
        if (walked < old) {
            const std::size_t next = WalkEnd(walked);
            const char c = At(walked);
            if (c == '\r' || c == '\n') {
                starts.push_back(static_cast<std::uint32_t>(next));
                if (next - walked != 2) {
                    lone = true;
                    mendsBefore += walked < added ? 1 : 0;
                    headChanged = headChanged || walked < from;
                }
            }
            headChanged = headChanged || (walked < from && next > from);
            walked = next;
        } else {
            old = WalkEnd(old);
        }
    }
    const std::size_t oldTo = to + (walked - added);
    const auto oldFirst = std::upper_bound(FLineStarts.begin(), FLineStarts.end(), anchor);
    const auto oldHead =
        static_cast<std::size_t>(std::upper_bound(oldFirst, FLineStarts.end(), from) - oldFirst);
    const auto newHead =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin());
    headChanged =
        headChanged || oldHead != newHead ||
        !std::equal(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(newHead), oldFirst);
    std::size_t end = walked;
    if (lone) {
        // A break that is no longer CR LF (a character took in its CR) is mended as a loaded text's is.
        const std::string region = Text(anchor, walked);
        const std::string mended = NormalizeLineBreaks(region, FCodePage);
        PutBytes(anchor, walked, mended);
        starts.clear();
        AppendWalkedStarts(mended, anchor, FCodePage, starts);
        end = anchor + mended.size();
        applied.Mended = true;
        const std::string_view tail = std::string_view(region).substr(added - anchor);
        if (headChanged) {
            applied.StepFrom = anchor;
            applied.StepRemoved.append(region, 0, from - anchor).append(removed).append(tail);
            applied.StepAdded = mended;
        } else {
            applied.StepFrom = from;
            applied.StepRemoved.append(removed).append(tail);
            applied.StepAdded = mended.substr(from - anchor);
        }
    }
    applied.End = added + mendsBefore;
    const std::size_t removedBreaks = UpdateLineStarts(anchor, oldTo, end, starts);
    const std::size_t changed = headChanged ? anchor : from;
    const std::size_t head = headChanged ? 0 : newHead;
    change = {changed, oldTo - changed, end - changed, removedBreaks - head, starts.size() - head};
    return applied;
}

std::size_t TTextModel::Replace(std::size_t from, std::size_t to, std::string_view bytes, TEditKind kind)
{
    from = CharStart(from);
    to = CharStart(to);
    if (to < from)
        std::swap(from, to);
    TStep step{from, Text(from, to), NormalizeLineBreaks(bytes, FCodePage), kind};
    if (step.Added.size() > MaxSize - (Size() - (to - from)))
        throw std::length_error("The text is too long");
    if (step.Removed == step.Added)
        return from + step.Added.size();
    ReserveFor(FSteps, FDone + 1);
    TApplied applied = ReplaceRaw(from, to, step.Removed, step.Added);
    if (applied.Mended) {
        step.From = applied.StepFrom;
        step.Removed = std::move(applied.StepRemoved);
        step.Added = std::move(applied.StepAdded);
        // Mended, the text can come out as it was.
        if (step.Removed == step.Added)
            return applied.End;
    }
    Record(std::move(step));
    Notify(applied.Change);
    return applied.End;
}

void TTextModel::Record(TStep step)
{
    if (FDone < FSteps.size()) {
        FSteps.erase(FSteps.begin() + static_cast<std::ptrdiff_t>(FDone), FSteps.end());
        if (FClean > static_cast<std::ptrdiff_t>(FDone))
            FClean = -1;
    }
    const TEditKind kind = step.Kind;
    auto merge = [&](TStep& last) {
        if (last.Kind != kind)
            return false;
        switch (kind) {
        case TEditKind::Typing:
            if (step.From != last.From + last.Added.size())
                return false;
            last.Removed += step.Removed;
            last.Added += step.Added;
            return true;
        case TEditKind::DeleteBack:
            if (!step.Added.empty() || !last.Added.empty() || step.From + step.Removed.size() != last.From)
                return false;
            last.From = step.From;
            last.Removed.insert(0, step.Removed);
            return true;
        case TEditKind::DeleteForward:
            if (!step.Added.empty() || !last.Added.empty() || step.From != last.From)
                return false;
            last.Removed += step.Removed;
            return true;
        case TEditKind::Other:
            break;
        }
        return false;
    };
    if (!(FMergeable && FDone > 0 && merge(FSteps[FDone - 1]))) {
        FSteps.push_back(std::move(step));
        ++FDone;
    }
    FMergeable = kind != TEditKind::Other;
}

void TTextModel::CloseStep()
{
    FMergeable = false;
}

bool TTextModel::CanUndo() const
{
    return FDone > 0;
}

bool TTextModel::CanRedo() const
{
    return FDone < FSteps.size();
}

TTextModel::TRange TTextModel::Undo()
{
    if (!CanUndo())
        return {};
    FMergeable = false;
    const TStep& step = FSteps[FDone - 1];
    const TApplied applied = ReplaceRaw(step.From, step.From + step.Added.size(), step.Added, step.Removed);
    --FDone;
    Notify(applied.Change);
    return {step.From, step.From + step.Removed.size()};
}

TTextModel::TRange TTextModel::Redo()
{
    if (!CanRedo())
        return {};
    FMergeable = false;
    const TStep& step = FSteps[FDone];
    const TApplied applied = ReplaceRaw(step.From, step.From + step.Removed.size(), step.Removed, step.Added);
    ++FDone;
    Notify(applied.Change);
    return {step.From, step.From + step.Added.size()};
}

bool TTextModel::Modified() const
{
    return FClean != static_cast<std::ptrdiff_t>(FDone);
}

void TTextModel::SetModified(bool modified)
{
    // A step that ends where the text is marked takes nothing more in, so that the mark stays between
    // two steps.
    FClean = modified ? -1 : static_cast<std::ptrdiff_t>(FDone);
    FMergeable = false;
}

void TTextModel::Notify(const TChange& change) const
{
    if (OnChange)
        OnChange(change);
}
