// The map between the model's bytes and the units a screen reader counts: marks every few KiB, walks
// between them a character at a time, and the marks kept to the text as it changes.
#include "platform/Unicode_p.h"
#include "platform/qt/MemoViewUnits_p.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr std::size_t Unbounded = std::numeric_limits<std::size_t>::max();
// The longest character of any set, in bytes: a change can join the bytes this near it into one.
constexpr std::size_t Guard = 4;
// The bytes read at once by a walk.
constexpr std::size_t Block = std::size_t{64} << 10;
// How far from the start an offset is walked to without the map.
constexpr std::size_t Near = std::size_t{16} << 10;

enum class TKind { Utf8, SingleByte, MultiByte };

TKind KindOf(const TCodePage& cp)
{
    return cp.IsUtf8() ? TKind::Utf8 : cp.IsSingleByte() ? TKind::SingleByte : TKind::MultiByte;
}

// The bytes and units of the character at text[k], a character start, in UTF-8 or a single-byte set.
std::pair<std::size_t, std::size_t> CharAt(std::string_view text, std::size_t k, TKind kind)
{
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
        return {2, 1}; // a break is one '\n'
    if (c < 0x80 || kind == TKind::SingleByte)
        return {1, 1};
    const std::size_t n =
        Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + k, text.size() - k);
    return {n == 0 ? 1 : n, n == 4 ? 2 : 1};
}

// The characters of a multi-byte set, walked beside the text the decoder made of the same bytes, as the
// view shows them: a character that does not decode is escaped a unit a byte, and shown as one.
class TDecodedWalk {
public:
    TDecodedWalk(std::string_view text, const TCodePage& cp)
        : FText(text), FCodePage(cp), FDecoded(DecodeAnsi(text, cp))
    {
    }

    // The character at FText[k], the next one the walk has not passed.
    std::pair<std::size_t, std::size_t> At(std::size_t k) const
    {
        if (FText[k] == '\r' && k + 1 < FText.size() && FText[k + 1] == '\n')
            return {2, 1};
        const std::size_t n = std::min(FCodePage.CharLength(FText, k), FText.size() - k);
        const bool pair = FUnit + 1 < FDecoded.size() && FDecoded[FUnit].isHighSurrogate() &&
                          FDecoded[FUnit + 1].isLowSurrogate();
        return {n, pair ? 2 : 1};
    }
    // Past the character at FText[k].
    void Pass(std::size_t k, std::size_t n)
    {
        if (FUnit < FDecoded.size() && FDecoded[FUnit].isLowSurrogate())
            FUnit += static_cast<qsizetype>(n); // an escape for each byte
        else if (At(k).second == 2)
            FUnit += 2;
        else
            FUnit += FText[k] == '\r' && n == 2 ? 2 : 1;
    }

private:
    std::string_view FText;
    const TCodePage& FCodePage;
    QString FDecoded;
    qsizetype FUnit = 0;
};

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
        std::optional<TDecodedWalk> decoded;
        if (kind == TKind::MultiByte)
            decoded.emplace(block, cp);
        while (at.Byte < limit) {
            const std::size_t k = at.Byte - from;
            const auto [n, u] = decoded ? decoded->At(k) : CharAt(block, k, kind);
            if (at.Byte + n > byte || at.Unit + u > unit)
                return at;
            if (decoded)
                decoded->Pass(k, n);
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

bool TTextUnits::WholeBefore(std::size_t pos) const
{
    const TCodePage& cp = FModel.CodePage();
    std::string tail;
    for (std::size_t k = pos - std::min(pos, Guard); k < pos; ++k)
        tail += FModel.At(k);
    if (cp.IsSingleByte() || tail.empty() || static_cast<unsigned char>(tail.back()) < 0x80)
        return true;
    if (!cp.IsUtf8())
        return false; // the set's decoder would have to be asked
    for (std::size_t k = tail.size(); k-- > 0;)
        if (!IsUtf8Continuation(static_cast<unsigned char>(tail[k])))
            return Utf8SequenceLength(reinterpret_cast<const unsigned char*>(tail.data()) + k,
                                      tail.size() - k) == tail.size() - k;
    return false;
}

std::vector<std::size_t> TTextUnits::StartsFrom(std::size_t from, std::size_t to) const
{
    std::vector<std::size_t> starts;
    const std::string bytes = FModel.Text(from, std::min(FModel.Size(), to + Guard * 2));
    const TCodePage& cp = FModel.CodePage();
    for (std::size_t k = 0; from + k <= to;) {
        starts.push_back(from + k);
        if (k >= bytes.size())
            break;
        if (bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n')
            k += 2;
        else
            k += std::min(cp.CharLength(bytes, k), bytes.size() - k);
    }
    return starts;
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

std::size_t TTextUnits::UnitNearStart(std::size_t byte)
{
    if (!Made() && byte <= Near)
        return Walk({}, byte, Unbounded).Unit;
    return UnitOf(byte);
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
    const TKind kind = KindOf(FModel.CodePage());
    const bool whole = WholeBefore(from);
    TPlace start = NearestByByte(base, from);
    if (start.Byte + Guard > from && !whole)
        start = base;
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
    // What a reader is told changed: from a character start that was one before the change too, to one
    // after it that was one too, where the text goes on as it was. Where the bytes before the change are
    // no whole character (bytes that do not decode), they could have been joined across it before, or
    // be now: it starts a character's length before. UTF-8 starts a character at every byte that does
    // not go on one, after the bytes put in too. In another multi-byte set the first start that the walk
    // and a walk of the bytes after the change (from its end) share; in a set whose trail bytes can lead,
    // that can be many characters on.
    TPlace told = at;
    if (!whole && kind == TKind::Utf8)
        told = Walk(base, from >= Guard ? from - Guard : 0, Unbounded);
    TPlace end = added;
    if (kind == TKind::Utf8) {
        std::size_t again = from + change.Added;
        while (again < next.Byte && IsUtf8Continuation(static_cast<unsigned char>(FModel.At(again))))
            ++again;
        end = Walk(added, again, Unbounded);
    } else if (kind == TKind::MultiByte && added.Byte != from + change.Added) {
        const std::vector<std::size_t> now = StartsFrom(added.Byte, next.Byte);
        const std::vector<std::size_t> before = StartsFrom(from + change.Added, next.Byte);
        std::size_t again = next.Byte;
        for (const std::size_t shared : now)
            if (shared >= from + change.Added && std::binary_search(before.begin(), before.end(), shared)) {
                again = shared;
                break;
            }
        end = Walk(added, again, Unbounded);
    }
    const auto addedUnits = static_cast<long long>(end.Unit - told.Unit);
    const auto after = static_cast<long long>(next.Unit - end.Unit);
    const auto removed = static_cast<long long>(oldNext.Unit - told.Unit) - after;
    return {told.Unit,
            static_cast<std::size_t>(std::max(0LL, removed)),
            static_cast<std::size_t>(addedUnits),
            told.Byte,
            end.Byte,
            true};
}
