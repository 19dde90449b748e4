// The map between the model's bytes and the units a screen reader counts: marks every few KiB, walks
// between them a character at a time, and the marks kept to the text as it changes.
#include "platform/Unicode_p.h"
#include "platform/qt/MemoViewUnits_p.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

constexpr std::size_t Unbounded = std::numeric_limits<std::size_t>::max();
// The longest character of any set, in bytes: a change can join the bytes this near it into one.
constexpr std::size_t Guard = 4;
// The bytes read at once by a walk.
constexpr std::size_t Block = std::size_t{64} << 10;

enum class TKind { Utf8, SingleByte, MultiByte };

TKind KindOf(const TCodePage& cp)
{
    return cp.IsUtf8() ? TKind::Utf8 : cp.IsSingleByte() ? TKind::SingleByte : TKind::MultiByte;
}

// The bytes and units of the character at text[k], a character start.
std::pair<std::size_t, std::size_t> CharAt(std::string_view text, std::size_t k, TKind kind,
                                           const TCodePage& cp)
{
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
        return {2, 1}; // a break is one '\n'
    if (c < 0x80 || kind == TKind::SingleByte)
        return {1, 1};
    if (kind == TKind::Utf8) {
        const std::size_t n =
            Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + k, text.size() - k);
        return {n == 0 ? 1 : n, n == 4 ? 2 : 1};
    }
    const std::size_t n = std::min(cp.CharLength(text, k), text.size() - k);
    if (n == 1)
        return {1, 1};
    const QString decoded = DecodeAnsi(text.substr(k, n), cp);
    const bool pair = decoded.size() == 2 && decoded[0].isHighSurrogate() && decoded[1].isLowSurrogate();
    return {n, pair ? 2 : 1};
}

} // namespace

void TTextUnits::Forget()
{
    FMarks = {};
    FShiftFrom = 0;
    FShift = {};
    FFoundCount = 0;
    FNextFound = 0;
    FHint = 0;
}

TTextUnits::TPlace TTextUnits::NearestByByte(TPlace from, std::size_t byte) const
{
    for (std::size_t k = 0; k < FFoundCount; ++k)
        if (FFound[k].Byte <= byte && FFound[k].Byte > from.Byte)
            from = FFound[k];
    return from;
}

TTextUnits::TPlace TTextUnits::NearestByUnit(TPlace from, std::size_t unit) const
{
    for (std::size_t k = 0; k < FFoundCount; ++k)
        if (FFound[k].Unit <= unit && FFound[k].Unit > from.Unit)
            from = FFound[k];
    return from;
}

void TTextUnits::Keep(TPlace place)
{
    for (std::size_t k = 0; k < FFoundCount; ++k)
        if (FFound[k].Byte == place.Byte)
            return;
    FFound[FNextFound] = place;
    FNextFound = (FNextFound + 1) % FFound.size();
    FFoundCount = std::max(FFoundCount, FNextFound == 0 ? FFound.size() : FNextFound);
}

TTextUnits::TPlace TTextUnits::Mark(std::size_t i) const
{
    TPlace m = FMarks[i];
    if (i >= FShiftFrom) {
        m.Byte += FShift.Byte; // modular: the move may be back
        m.Unit += FShift.Unit;
    }
    return m;
}

void TTextUnits::MoveShiftTo(std::size_t i)
{
    for (; FShiftFrom < i; ++FShiftFrom) {
        FMarks[FShiftFrom].Byte += FShift.Byte;
        FMarks[FShiftFrom].Unit += FShift.Unit;
    }
    for (; FShiftFrom > i; --FShiftFrom) {
        FMarks[FShiftFrom - 1].Byte -= FShift.Byte;
        FMarks[FShiftFrom - 1].Unit -= FShift.Unit;
    }
}

std::size_t TTextUnits::MarkAtByte(std::size_t byte) const
{
    // Asked near the mark found last, as typing asks: that mark or the next.
    for (std::size_t k = FHint; k < std::min(FHint + 2, FMarks.size()); ++k)
        if (Mark(k).Byte <= byte && (k + 1 == FMarks.size() || Mark(k + 1).Byte > byte))
            return FHint = k;
    std::size_t low = 0;
    std::size_t high = FMarks.size();
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        (Mark(mid).Byte <= byte ? low : high) = mid;
    }
    return FHint = low;
}

std::size_t TTextUnits::MarkAtUnit(std::size_t unit) const
{
    std::size_t low = 0;
    std::size_t high = FMarks.size();
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        (Mark(mid).Unit <= unit ? low : high) = mid;
    }
    return low;
}

TTextUnits::TPlace TTextUnits::Walk(TPlace at, std::size_t byte, std::size_t unit,
                                    std::vector<TPlace>* marks) const
{
    const std::size_t size = FModel.Size();
    byte = std::min(byte, size);
    const TCodePage& cp = FModel.CodePage();
    const TKind kind = KindOf(cp);
    std::size_t nextMark = at.Byte + Step;
    std::string block;
    while (at.Byte < byte) {
        // A block, and past its end room for the longest character that starts in it.
        const std::size_t from = at.Byte;
        const std::size_t limit = std::min(byte, from + Block);
        const std::size_t end = std::min(size, limit + Guard * 2);
        if (end - from <= 32) {
            // A step or two, as after a key: the bytes one by one, without a copy's machinery.
            block.clear();
            for (std::size_t k = from; k < end; ++k)
                block += FModel.At(k);
        } else {
            block = FModel.Text(from, end);
        }
        while (at.Byte < limit) {
            const auto [n, u] = CharAt(block, at.Byte - from, kind, cp);
            if (at.Byte + n > byte || at.Unit + u > unit)
                return at;
            at.Byte += n;
            at.Unit += u;
            if (marks != nullptr && at.Byte >= nextMark) {
                marks->push_back(at);
                nextMark = at.Byte + Step;
            }
        }
    }
    return at;
}

void TTextUnits::Make()
{
    Forget();
    FMarks.push_back({});
    const TPlace end = Walk({}, FModel.Size(), Unbounded, &FMarks);
    if (FMarks.size() == 1 || FMarks.back().Byte != end.Byte)
        FMarks.push_back(end); // the end is a mark of its own, after the start
    FShiftFrom = FMarks.size();
}

std::size_t TTextUnits::Units()
{
    if (!Made())
        Make();
    return Mark(FMarks.size() - 1).Unit;
}

std::size_t TTextUnits::UnitOf(std::size_t byte)
{
    if (!Made())
        Make();
    for (std::size_t k = 0; k < FFoundCount; ++k)
        if (FFound[k].Byte == byte)
            return FFound[k].Unit; // asked again: the caret after a key, most often
    const TPlace found = Walk(NearestByByte(Mark(MarkAtByte(byte)), byte), byte, Unbounded);
    Keep(found);
    return found.Unit;
}

TTextUnits::TPlace TTextUnits::PlaceOf(std::size_t unit)
{
    if (!Made())
        Make();
    const TPlace found = Walk(NearestByUnit(Mark(MarkAtUnit(unit)), unit), Unbounded, unit);
    Keep(found);
    return found;
}

TTextUnits::TChangeUnits TTextUnits::Changed(const TTextModel::TChange& change)
{
    if (!Made())
        return {};
    const std::size_t from = change.From;
    const std::size_t oldEnd = from + change.Removed;
    const std::size_t last = FMarks.size() - 1;
    // The marks around the change, far enough that no character across them took in its bytes.
    const std::size_t i = std::min(last - 1, MarkAtByte(from >= Guard ? from - Guard : 0));
    std::size_t j = std::clamp(MarkAtByte(oldEnd + Guard - 1) + 1, i + 1, last);
    MoveShiftTo(j);
    const TPlace base = Mark(i);
    // A place found before stands where the character before the change is whole, so that none of the
    // bytes put in can join it: then typing walks from the caret.
    TPlace start = NearestByByte(base, from);
    if (start.Byte + Guard > from) {
        const TCodePage& cp = FModel.CodePage();
        const auto whole = [&] {
            std::string tail;
            for (std::size_t k = from - std::min(from, Guard); k < from; ++k)
                tail += FModel.At(k);
            if (cp.IsSingleByte() || tail.empty() || static_cast<unsigned char>(tail.back()) < 0x80)
                return true;
            if (!cp.IsUtf8())
                return false;
            for (std::size_t k = tail.size(); k-- > 0;)
                if (!IsUtf8Continuation(static_cast<unsigned char>(tail[k])))
                    return Utf8SequenceLength(reinterpret_cast<const unsigned char*>(tail.data()) + k,
                                              tail.size() - k) == tail.size() - k;
            return false;
        };
        if (!whole())
            start = base;
    }
    std::vector<TPlace> inside;
    const TPlace at = Walk(start, from, Unbounded, &inside);
    const TPlace added = Walk(at, from + change.Added, Unbounded, &inside);
    TPlace oldNext = Mark(j);
    TPlace next = Walk(added, oldNext.Byte + change.Added - change.Removed, Unbounded, &inside);
    // A character put in took in the bytes of the next mark: on to the one after, the end at worst.
    while (next.Byte != oldNext.Byte + change.Added - change.Removed && j < last) {
        MoveShiftTo(++j);
        oldNext = Mark(j);
        next = Walk(next, oldNext.Byte + change.Added - change.Removed, Unbounded, &inside);
    }
    // New marks only where the span has grown to a few steps, so that typing in one place moves no
    // mark in the table.
    if (next.Byte - base.Byte <= 2 * Step)
        inside.clear();
    const auto first = FMarks.begin() + static_cast<std::ptrdiff_t>(i + 1);
    const std::size_t old = j - i - 1;
    if (old == inside.size()) {
        std::copy(inside.begin(), inside.end(), first);
    } else {
        FMarks.erase(first, first + static_cast<std::ptrdiff_t>(old));
        FMarks.insert(FMarks.begin() + static_cast<std::ptrdiff_t>(i + 1), inside.begin(), inside.end());
    }
    FShiftFrom = i + 1 + inside.size();
    FShift.Byte += change.Added - change.Removed;
    FShift.Unit += next.Unit - oldNext.Unit;
    // The places found before: kept before the change, moved from where the walk met the old text again,
    // let go between; the places the walk found join them, the caret after typing among them.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < FFoundCount; ++k) {
        TPlace p = FFound[k];
        if (p.Byte + Guard <= from) {
            FFound[kept++] = p;
        } else if (p.Byte >= oldNext.Byte) {
            p.Byte += change.Added - change.Removed;
            p.Unit += next.Unit - oldNext.Unit;
            FFound[kept++] = p;
        }
    }
    FFoundCount = kept;
    FNextFound = kept % FFound.size();
    Keep(at);
    Keep(next);
    Keep(added);
    // Where the bytes put in joined the bytes after them, what changed goes on to a character start a
    // character's length past them, where the text is as it was (the walk before them stopped short of
    // the bytes before that joined them).
    const TPlace end =
        added.Byte == from + change.Added ? added : Walk(added, from + change.Added + Guard, Unbounded);
    const auto addedUnits = static_cast<long long>(end.Unit - at.Unit);
    const auto after = static_cast<long long>(next.Unit - end.Unit);
    const auto removed = static_cast<long long>(oldNext.Unit - at.Unit) - after;
    return {at.Unit,
            static_cast<std::size_t>(std::max(0LL, removed)),
            static_cast<std::size_t>(addedUnits),
            at.Byte,
            end.Byte,
            true};
}
