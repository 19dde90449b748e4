// The view's rows: spans of a line decoded for display with the map between bytes and units, rows wrapped a
// window at a time from a known row start, and the rows kept per line and mended after each edit.
#include "platform/qt/MemoRows_p.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <string>

#include <QFontMetricsF>
#include <QTextLayout>

namespace {

constexpr char16_t Replacement = 0xFFFD;
// How far back from a row's unit limit a space is looked for, and how many combining marks a row's end
// steps back over at most.
constexpr qsizetype SpaceSearch = 4096;
constexpr qsizetype MarkSearch = 64;

bool IsLow(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool IsHigh(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

// Decodes bytes a character at a time: take(unit count, first unit, second unit, byte, bytes) for each
// character, an escape or a character the display would take for a break as one U+FFFD.
template <class Take> void WalkShown(std::string_view bytes, const TCodePage& cp, Take&& take)
{
    const QString decoded = DecodeAnsi(bytes, cp);
    const bool single = cp.IsSingleByte();
    qsizetype i = 0;
    std::size_t p = 0;
    while (p < bytes.size() && i < decoded.size()) {
        const std::size_t n = single ? 1 : std::min(cp.CharLength(bytes, p), bytes.size() - p);
        const char16_t u = decoded[i].unicode();
        if (IsLow(u)) {
            // An escape: the character's bytes, one unit each.
            take(1, Replacement, char16_t{0}, p, n);
            i += static_cast<qsizetype>(n);
        } else if (IsHigh(u) && i + 1 < decoded.size() && IsLow(decoded[i + 1].unicode())) {
            take(2, u, decoded[i + 1].unicode(), p, n);
            i += 2;
        } else if (u == 0x2028 || u == 0) {
            take(1, Replacement, char16_t{0}, p, n); // a line separator would break the row; a NUL
            ++i;
        } else {
            take(1, u, char16_t{0}, p, n);
            ++i;
        }
        p += n;
    }
}

} // namespace

TShownSpan::TShownSpan(const TTextModel& model, std::size_t from, std::size_t to) : FFrom(from), FTo(to)
{
    const std::string bytes = model.Text(from, to);
    FText.reserve(static_cast<qsizetype>(bytes.size()));
    FOffsets.reserve(bytes.size() + 1);
    WalkShown(bytes, model.CodePage(), [&](int units, char16_t a, char16_t b, std::size_t at, std::size_t n) {
        if (n == 1 && bytes[at] == '\0')
            FNuls.push_back(FText.size());
        FText += QChar(a);
        FOffsets.push_back(static_cast<std::uint32_t>(at));
        if (units == 2) {
            FText += QChar(b);
            FOffsets.push_back(static_cast<std::uint32_t>(at));
        }
    });
    FOffsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    if (FOffsets.size() == bytes.size() + 1)
        FOffsets = {}; // a byte a unit: the map is the identity
}

std::size_t TShownSpan::ByteAt(qsizetype unit) const
{
    unit = std::clamp<qsizetype>(unit, 0, FText.size());
    return FFrom +
           (FOffsets.empty() ? static_cast<std::size_t>(unit) : FOffsets[static_cast<std::size_t>(unit)]);
}

qsizetype TShownSpan::UnitAt(std::size_t byte) const
{
    if (byte >= FTo)
        return FText.size();
    if (byte <= FFrom)
        return 0;
    const std::size_t rel = byte - FFrom;
    if (FOffsets.empty())
        return static_cast<qsizetype>(rel);
    auto it = std::upper_bound(FOffsets.begin(), FOffsets.end() - 1, rel);
    auto unit = static_cast<qsizetype>(it - FOffsets.begin()) - 1;
    while (unit > 0 &&
           FOffsets[static_cast<std::size_t>(unit - 1)] == FOffsets[static_cast<std::size_t>(unit)])
        --unit;
    return unit;
}

bool TShownSpan::IsNul(qsizetype unit) const
{
    return std::binary_search(FNuls.begin(), FNuls.end(), unit);
}

QString ShownText(std::string_view bytes, const TCodePage& cp)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    WalkShown(bytes, cp, [&](int units, char16_t a, char16_t b, std::size_t, std::size_t) {
        text += QChar(a);
        if (units == 2)
            text += QChar(b);
    });
    return text;
}

QString ShownText(const TTextModel& model, std::size_t from, std::size_t to)
{
    return ShownText(model.Text(from, to), model.CodePage());
}

namespace {

// The rows of shown text without word wrap: each ends RowUnits units after its start, or after a space
// near there, and not (within reason) between a character and its marks. An end between the two units of
// a pair is its character's start, as the span maps it. Such an end is known once the text goes past the
// limit.
std::vector<qsizetype> UnitRows(const QString& shown, bool final, std::size_t wanted)
{
    std::vector<qsizetype> ends;
    const auto* s = reinterpret_cast<const char16_t*>(shown.utf16());
    const qsizetype length = shown.size();
    qsizetype pos = 0;
    while (ends.size() < wanted && length - pos > RowUnits) {
        qsizetype cut = pos + RowUnits;
        for (qsizetype k = cut - 1; k > cut - SpaceSearch; --k)
            if (s[k] == u' ') {
                cut = k + 1;
                break;
            }
        for (qsizetype back = 0; back < MarkSearch && cut > pos + 1 && QChar::isMark(s[cut]); ++back)
            --cut;
        ends.push_back(cut);
        pos = cut;
    }
    if (final && ends.size() < wanted)
        ends.push_back(length);
    return ends;
}

} // namespace

std::vector<qsizetype> WrapRows(const QString& shown, const TRowStyle& style, bool final, std::size_t wanted)
{
    if (!style.Wrap)
        return UnitRows(shown, final, wanted);
    std::vector<qsizetype> ends;
    const std::size_t limit = final ? wanted : wanted + 2;
    QTextLayout layout(shown, style.Font);
    layout.setTextOption(style.Option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    while (ends.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(style.Width);
        ends.push_back(line.textStart() + line.textLength());
    }
    layout.endLayout();
    if (!final)
        ends.resize(ends.size() > 2 ? ends.size() - 2 : 0);
    return ends;
}

void TRowCache::SetStyle(const TRowStyle& style)
{
    FStyle = style;
    const qreal average = std::max<qreal>(1, QFontMetricsF(style.Font).averageCharWidth());
    const qreal units = style.Wrap ? style.Width / average : static_cast<qreal>(RowUnits);
    FBytesPerRow = std::max<qreal>(8, units * (FModel.CodePage().IsUtf8() ? 1.6 : 1));
    FLines.clear();
}

TLineRows& TRowCache::Entry(std::size_t line)
{
    auto [it, added] = FLines.try_emplace(line);
    if (added) {
        it->second.LineStart = FModel.LineStart(line);
        it->second.Starts = {0};
    }
    return it->second;
}

const TLineRows& TRowCache::RowsTo(std::size_t line, std::size_t at)
{
    TLineRows& rows = Entry(line);
    Extend(rows, line, 0, at);
    return rows;
}

const TLineRows& TRowCache::RowsFor(std::size_t line, std::size_t row)
{
    TLineRows& rows = Entry(line);
    Extend(rows, line, row, 0);
    return rows;
}

std::size_t TRowCache::RowOf(std::size_t line, std::size_t at)
{
    const TLineRows& rows = RowsTo(line, at);
    return static_cast<std::size_t>(std::upper_bound(rows.Starts.begin(), rows.Starts.end(), at) -
                                    rows.Starts.begin()) -
           1;
}

std::pair<std::size_t, std::size_t> TRowCache::RowBytes(std::size_t line, std::size_t row)
{
    const TLineRows& rows = RowsFor(line, row);
    row = std::min(row, rows.Starts.size() - 1);
    const std::size_t end =
        row + 1 < rows.Starts.size() ? rows.Starts[row + 1] : FModel.LineEnd(line) - FModel.LineStart(line);
    return {rows.Starts[row], end};
}

void TRowCache::Extend(TLineRows& rows, std::size_t line, std::size_t wantedRow, std::size_t atByte)
{
    const std::size_t lineStart = FModel.LineStart(line);
    const std::size_t length = FModel.LineEnd(line) - lineStart;
    std::size_t widen = 1;
    while (!rows.Complete && !(rows.Known() > wantedRow && rows.Starts.back() > atByte)) {
        const std::size_t from = rows.Starts.back();
        const std::size_t byRow = wantedRow >= rows.Known() ? wantedRow - rows.Known() + 1 : 0;
        const auto byBytes =
            static_cast<std::size_t>(static_cast<qreal>(atByte > from ? atByte - from : 0) / FBytesPerRow) +
            1;
        const std::size_t rowsWanted = std::min<std::size_t>(std::max(byRow, byBytes), 2048);
        const auto window =
            static_cast<std::size_t>(static_cast<qreal>(rowsWanted + 3) * FBytesPerRow * 1.15) * widen;
        std::size_t to = std::min(length, from + std::max<std::size_t>(window, 256));
        bool final = to == length;
        if (!final) {
            to = FModel.CharStart(lineStart + to) - lineStart;
            if (to <= from) {
                to = FModel.NextChar(lineStart + from) - lineStart;
                final = to >= length;
                to = std::min(to, length);
            }
        }
        const TShownSpan span(FModel, lineStart + from, lineStart + to);
        const std::vector<qsizetype> ends = WrapRows(span.Text(), FStyle, final, rowsWanted);
        if (ends.empty()) {
            widen *= 2; // the window held too few rows to tell where its first one ends
            continue;
        }
        widen = 1;
        for (const qsizetype end : ends) {
            const std::size_t at = span.ByteAt(end) - lineStart;
            if (at >= length && final) {
                rows.Complete = true;
                break;
            }
            if (at <= rows.Starts.back())
                break; // no progress: never loops on a row without characters
            rows.Starts.push_back(at);
        }
        if (ends.size() >= 2 && rows.Starts.size() > ends.size())
            FBytesPerRow = std::max<qreal>(8, static_cast<qreal>(rows.Starts.back() - from) /
                                                  static_cast<qreal>(ends.size()));
    }
}

void TRowCache::Changed(const TTextModel::TChange& change)
{
    if (FLines.empty())
        return;
    const std::size_t first = FModel.LineOf(change.From);
    const std::size_t oldLast = first + change.RemovedBreaks;
    const std::size_t newLast = first + change.AddedBreaks;
    const std::size_t oldEditEnd = change.From + change.Removed;
    const std::size_t newEditEnd = change.From + change.Added;

    auto take = [&](std::size_t line) {
        TLineRows rows;
        bool found = false;
        if (auto it = FLines.find(line); it != FLines.end()) {
            rows = std::move(it->second);
            found = true;
        }
        return std::pair{std::move(rows), found};
    };
    auto [head, hasHead] = take(first);
    auto [tail, hasTail] = oldLast == first ? std::pair{head, hasHead} : take(oldLast);
    FLines.erase(FLines.lower_bound(first), FLines.upper_bound(oldLast));

    // The lines after the edit keep their rows, moved.
    if (newLast != oldLast || change.Added != change.Removed) {
        std::map<std::size_t, TLineRows> moved;
        for (auto it = FLines.upper_bound(oldLast); it != FLines.end();) {
            auto node = FLines.extract(it++);
            node.key() = node.key() + newLast - oldLast;
            node.mapped().LineStart = node.mapped().LineStart + change.Added - change.Removed;
            moved.insert(std::move(node));
        }
        FLines.merge(moved);
    }

    // The first line keeps its rows up to the one before the edit.
    TLineRows rows;
    rows.LineStart = FModel.LineStart(first);
    rows.Starts = {0};
    if (hasHead) {
        const std::size_t at = change.From - head.LineStart;
        const auto row =
            static_cast<std::size_t>(std::upper_bound(head.Starts.begin(), head.Starts.end(), at) -
                                     head.Starts.begin()) -
            1;
        rows.Starts.assign(head.Starts.begin(),
                           head.Starts.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(row, 1)));
    }
    if (newLast != first) {
        if (hasHead)
            FLines[first] = std::move(rows);
        rows = TLineRows{};
        rows.LineStart = FModel.LineStart(newLast);
        rows.Starts = {0};
    } else if (!hasHead) {
        return;
    }
    if (!hasTail) {
        if (newLast == first)
            FLines[first] = std::move(rows);
        return; // the rest of the line is made when it is shown
    }

    // The last line is made again from there until its rows meet the old rows after the edit, moved.
    std::vector<std::size_t> old;
    if (hasTail)
        for (const std::size_t start : tail.Starts) {
            const std::size_t at = tail.LineStart + start;
            if (at >= oldEditEnd)
                old.push_back(at + change.Added - change.Removed - rows.LineStart);
        }
    const std::size_t editEnd = newEditEnd - rows.LineStart;
    std::size_t checked = rows.Starts.size();
    std::size_t made = 0;
    // Rows of a line not wrapped are long, and meet the old ones after one or two: made a few at a time,
    // and no further than a few, the rest made when shown.
    const std::size_t step = FStyle.Wrap ? 16 : 1;
    const std::size_t most = FStyle.Wrap ? 256 : 4;
    while (!rows.Complete && made < most) {
        Extend(rows, newLast, rows.Known() + step, 0);
        for (std::size_t k = checked; k < rows.Starts.size(); ++k) {
            const std::size_t start = rows.Starts[k];
            if (start < editEnd)
                continue;
            auto it = std::lower_bound(old.begin(), old.end(), start);
            if (it != old.end() && *it == start) {
                rows.Starts.resize(k);
                rows.Starts.insert(rows.Starts.end(), it, old.end());
                rows.Complete = tail.Complete;
                FLines[newLast] = std::move(rows);
                return;
            }
        }
        made += rows.Starts.size() - checked;
        checked = rows.Starts.size();
        if (!old.empty() && rows.Starts.back() > old.back() && !tail.Complete)
            break; // past every old row: nothing to meet
    }
    FLines[newLast] = std::move(rows);
}

bool TRowCache::WrapFurther(std::size_t line, std::size_t bytes)
{
    TLineRows& rows = Entry(line);
    if (!rows.Complete)
        Extend(rows, line, 0, rows.Starts.back() + bytes);
    return !rows.Complete;
}

void TRowCache::Trim(std::size_t keepFrom, std::size_t keepTo)
{
    if (FLines.size() < 4096)
        return;
    for (auto it = FLines.begin(); it != FLines.end();) {
        const bool near = it->first >= keepFrom && it->first <= keepTo;
        if (!near && it->second.Starts.size() < 64)
            it = FLines.erase(it);
        else
            ++it;
    }
}
