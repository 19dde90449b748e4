// The view's rows: a line decoded for display with its map between bytes and units, and the rows it is
// wrapped into a window at a time, which must be the rows a layout of the whole line gives, also after
// edits mend them. The widget itself is driven in MemoView_test.cpp and the files beside it.
#include "platform/TextModel_p.h"
#include "platform/qt/MemoRows_p.h"
#include "platform/qt/TextConversion_p.h"
#include "tests/platform/MemoViewSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

using memoview::Prose;
using memoview::Style;
using memoview::WholeLineRows;

struct TShownCase {
    const char* Name;
    const char* Charset;
    std::string Bytes;
    QString Shown;                   // U+FFFD for a byte that does not decode, and for a NUL
    std::vector<std::size_t> Starts; // the characters' first bytes, as the model steps them
};

class MemoViewSpan : public testing::TestWithParam<TShownCase> {};

// A unit for each character (two for one beyond the Basic Multilingual Plane), found again from each of
// its bytes; what does not decode, a NUL and a line separator each show as one replacement character.
TEST_P(MemoViewSpan, MapsEachCharacterToItsUnits)
{
    const TShownCase& c = GetParam();
    TTextModel model(TCodePage::FromName(c.Charset));
    model.SetText(c.Bytes);
    const TShownSpan span(model, 0, model.Size());
    EXPECT_EQ(span.Text(), c.Shown);
    qsizetype unit = 0;
    for (std::size_t i = 0; i < c.Starts.size(); ++i) {
        const std::size_t end = i + 1 < c.Starts.size() ? c.Starts[i + 1] : c.Bytes.size();
        for (std::size_t byte = c.Starts[i]; byte < end; ++byte)
            EXPECT_EQ(span.UnitAt(byte), unit) << "byte " << byte;
        EXPECT_EQ(span.ByteAt(unit), c.Starts[i]) << "unit " << unit;
        EXPECT_EQ(span.IsNul(unit), c.Bytes[c.Starts[i]] == '\0') << "unit " << unit;
        unit += c.Shown[unit].isHighSurrogate() ? 2 : 1;
    }
    EXPECT_EQ(unit, span.Length());
    EXPECT_EQ(span.UnitAt(c.Bytes.size()), span.Length());
    EXPECT_EQ(span.ByteAt(span.Length()), c.Bytes.size());
    // A span that starts inside the text maps from its own first byte.
    if (c.Starts.size() > 1) {
        const TShownSpan tail(model, c.Starts[1], model.Size());
        EXPECT_EQ(tail.Text(), c.Shown.mid(c.Shown[0].isHighSurrogate() ? 2 : 1));
        EXPECT_EQ(tail.ByteAt(0), c.Starts[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MemoViewSpan,
    testing::Values(
        TShownCase{"Ascii", "UTF-8", "ab c", QStringLiteral("ab c"), {0, 1, 2, 3}},
        TShownCase{"CyrillicAndCjk", "UTF-8", "Ф中x", QStringLiteral("Ф中x"), {0, 2, 5}},
        TShownCase{"BeyondTheBasicPlane",
                   "UTF-8",
                   "a\xF0\x9F\x98\x80z",
                   QString::fromUcs4(U"a\U0001F600z"),
                   {0, 1, 5}},
        TShownCase{"Undecodable", "UTF-8", "a\xFF\xC3(", QStringLiteral("a\uFFFD\uFFFD("), {0, 1, 2, 3}},
        TShownCase{"Nul", "UTF-8", "a\0b"s, QStringLiteral("a\uFFFDb"), {0, 1, 2}},
        TShownCase{"SeparatorsAreNoBreak",
                   "UTF-8",
                   "a\xE2\x80\xA9"
                   "b\xE2\x80\xA8",
                   QStringLiteral("a\uFFFDb\uFFFD"),
                   {0, 1, 4, 5}},
        TShownCase{"Cp1251", "CP1251", "\xD4\x98\0z"s, QStringLiteral("Ф\uFFFD\uFFFDz"), {0, 1, 2, 3}},
        TShownCase{"ShiftJis", "SHIFT_JIS", "a\x93\xFA\x96\x7B", QStringLiteral("a日本"), {0, 1, 3}}),
    [](const testing::TestParamInfo<TShownCase>& param) { return std::string(param.param.Name); });

struct TWrapCase {
    const char* Name;
    const char* Charset;
    std::string Line;
};

std::vector<TWrapCase> WrapCases()
{
    const TCodePage utf8 = TCodePage::FromName("UTF-8");
    const TCodePage cp1251 = TCodePage::FromName("CP1251");
    QString tabs = Prose(6000, 3);
    for (qsizetype at = 5; at < tabs.size(); at += 97)
        tabs[at] = u'\t';
    std::string mixed = EncodeAnsi(Prose(6000, 5), utf8);
    for (std::size_t at = 11; at + 4 < mixed.size(); at += 333)
        mixed.replace(at, 0, at % 2 != 0 ? "\xFF\0"s : "\xF0\x9F\x98\x80\xE4\xB8\xAD"s);
    return {
        {"Prose", "UTF-8", EncodeAnsi(Prose(20000), utf8)},
        {"ProseInCp1251", "CP1251", EncodeAnsi(Prose(20000, 11), cp1251)},
        {"OneWordBrokenAnywhere", "UTF-8", std::string(9000, 'x')},
        {"Tabs", "UTF-8", EncodeAnsi(tabs, utf8)},
        // Runs of spaces that hang past the row's end. A layout splits its text into items of at most 4096
        // characters, which also ends such a run, so the line here is shorter than that.
        {"Spaces", "UTF-8", std::string(2000, ' ') + "word" + std::string(2000, ' ')},
        {"UndecodableNulAndPairs", "UTF-8", mixed},
    };
}

class MemoViewWrap : public testing::TestWithParam<TWrapCase> {};

// Wrapped a window at a time from known row starts, a line gets the rows of a layout of it whole, at
// any width; asked row by row or for a byte far on, the same.
TEST_P(MemoViewWrap, RowsAreThoseOfTheWholeLine)
{
    TTextModel model(TCodePage::FromName(GetParam().Charset));
    model.SetText("first\r\n" + GetParam().Line + "\r\nlast");
    for (const qreal width : {97.0, 260.0, 1000.0}) {
        SCOPED_TRACE(width);
        const TRowStyle style = Style(width);
        const std::vector<std::size_t> whole = WholeLineRows(model, 1, style);
        ASSERT_GE(whole.size(), 2U);
        TRowCache rows(model);
        rows.SetStyle(style);
        EXPECT_EQ(rows.RowsFor(1, TRowCache::AllRows).Starts, whole);
        TRowCache byByte(model);
        byByte.SetStyle(style);
        const std::size_t far = GetParam().Line.size() * 3 / 4;
        const std::size_t row = byByte.RowOf(1, far);
        EXPECT_LE(whole[row], far);
        EXPECT_TRUE(row + 1 == whole.size() || whole[row + 1] > far);
        EXPECT_EQ(byByte.RowsFor(1, TRowCache::AllRows).Starts, whole);
        EXPECT_EQ(rows.RowCount(0), 1U);
        EXPECT_EQ(rows.RowCount(2), 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, MemoViewWrap, testing::ValuesIn(WrapCases()),
                         [](const testing::TestParamInfo<TWrapCase>& param) {
                             return std::string(param.param.Name);
                         });

// Only what is asked for is wrapped: the first rows of a long line leave the rest of it alone.
TEST(MemoViewRows, WrapsOnlyAsFarAsAsked)
{
    TTextModel model(TCodePage::FromName("UTF-8"));
    model.SetText(EncodeAnsi(Prose(200000), model.CodePage()));
    TRowCache rows(model);
    rows.SetStyle(Style(300));
    const TLineRows& first = rows.RowsFor(0, 10);
    EXPECT_FALSE(first.Complete);
    EXPECT_GT(first.Known(), 10U);
    EXPECT_LT(first.Starts.back(), 20000U);
}

// An empty text, and a last line without a break, are lines of their own rows.
TEST(MemoViewRows, EmptyLinesHaveOneEmptyRow)
{
    TTextModel model(TCodePage::FromName("UTF-8"));
    TRowCache rows(model);
    rows.SetStyle(Style(100));
    EXPECT_EQ(rows.RowsFor(0, TRowCache::AllRows).Starts, std::vector<std::size_t>{0});
    EXPECT_EQ(rows.RowBytes(0, 0), (std::pair<std::size_t, std::size_t>(0, 0)));
    model.SetText("abc\r\n");
    rows.Clear();
    ASSERT_EQ(model.LineCount(), 2U);
    EXPECT_EQ(rows.RowBytes(0, 0), (std::pair<std::size_t, std::size_t>(0, 3)));
    EXPECT_EQ(rows.RowCount(1), 1U);
    EXPECT_EQ(rows.RowBytes(1, 0), (std::pair<std::size_t, std::size_t>(0, 0)));
}

TRowStyle Unwrapped()
{
    TRowStyle style = Style(100);
    style.Wrap = false;
    return style;
}

struct TUnitRowsCase {
    const char* Name;
    std::string Line;
    std::vector<std::size_t> Starts; // bytes from the line's start
};

std::vector<TUnitRowsCase> UnitRowsCases()
{
    const auto limit = static_cast<std::size_t>(RowUnits);
    const std::string x(limit, 'x');
    std::string cyrillic;
    for (std::size_t i = 0; i < limit + 10; ++i)
        cyrillic += "ж";
    return {
        {"ExactlyTheLimit", x, {0}},
        {"OneUnitPast", x + "y", {0, limit}},
        {"AfterANearSpace", x.substr(100) + " " + x.substr(0, 200), {0, limit - 99}},
        {"ASpaceTooFarBack", x.substr(5000) + " " + x.substr(0, 6000), {0, limit}},
        {"NotBeforeAMark", x.substr(1) + "e\xCC\x81" + "yz", {0, limit - 1}},
        {"LettersOfTwoBytes", cyrillic, {0, 2 * limit}},
    };
}

class MemoViewUnitRows : public testing::TestWithParam<TUnitRowsCase> {};

// Without word wrap a line is one row up to the unit limit, and a longer one is cut there, after a space
// where one is near, never inside a character; asked row by row or for a byte far on, the same.
TEST_P(MemoViewUnitRows, RowsEndOnlyAtTheUnitLimit)
{
    TTextModel model(TCodePage::FromName("UTF-8"));
    model.SetText("first\r\n" + GetParam().Line + "\r\n\r\nlast");
    TRowCache rows(model);
    rows.SetStyle(Unwrapped());
    EXPECT_EQ(rows.RowsFor(1, TRowCache::AllRows).Starts, GetParam().Starts);
    TRowCache byByte(model);
    byByte.SetStyle(Unwrapped());
    const std::size_t far = GetParam().Line.size() - 1;
    EXPECT_EQ(byByte.RowOf(1, far), GetParam().Starts.size() - 1);
    EXPECT_EQ(byByte.RowsFor(1, TRowCache::AllRows).Starts, GetParam().Starts);
    for (const std::size_t line : {0U, 2U, 3U})
        EXPECT_EQ(rows.RowCount(line), 1U) << "line " << line;
}

INSTANTIATE_TEST_SUITE_P(Lines, MemoViewUnitRows, testing::ValuesIn(UnitRowsCases()),
                         [](const testing::TestParamInfo<TUnitRowsCase>& param) {
                             return std::string(param.param.Name);
                         });

// A line of megabytes not wrapped: its first rows are found from a window of it, not from all of it; and
// after edits the mended rows are those a fresh look at the line gives.
TEST(MemoViewUnitRows, CutOnlyAsFarAsAskedAndMendedAfterEdits)
{
    TTextModel model(TCodePage::FromName("UTF-8"));
    model.SetText(EncodeAnsi(Prose(5'000'000, 8), model.CodePage()));
    TRowCache rows(model);
    rows.SetStyle(Unwrapped());
    model.OnChange = [&](const TTextModel::TChange& change) { rows.Changed(change); };
    const TLineRows& first = rows.RowsFor(0, 1);
    EXPECT_FALSE(first.Complete);
    EXPECT_LE(first.Known(), 3U) << "cut past the rows asked for";
    const std::size_t count = rows.RowCount(0);
    EXPECT_GT(count, 70U);
    const struct {
        const char* Name;
        double From, To;
        std::string Bytes;
    } edits[] = {{"a letter", 0.3, 0.3, "ж"},
                 {"a space", 0.5, 0.5, " "},
                 {"deleted across a row's end", 0.1, 0.12, ""},
                 {"a break", 0.7, 0.7, "\r\n"}};
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.Name);
        const auto at = [&](double part) {
            return model.CharStart(static_cast<std::size_t>(part * static_cast<double>(model.Size())));
        };
        model.Replace(at(edit.From), at(edit.To), edit.Bytes);
        TRowCache fresh(model);
        fresh.SetStyle(Unwrapped());
        for (std::size_t line = 0; line < model.LineCount(); ++line)
            EXPECT_EQ(rows.RowsFor(line, TRowCache::AllRows).Starts,
                      fresh.RowsFor(line, TRowCache::AllRows).Starts)
                << "line " << line;
    }
}

struct TEditCase {
    const char* Name;
    double From, To; // where in the text, as fractions of its size
    std::string Bytes;
};

class MemoViewMend : public testing::TestWithParam<TEditCase> {};

// After an edit the kept rows, mended from the row before the edit until they meet the old ones, are the
// rows of every line laid out afresh.
TEST_P(MemoViewMend, RowsAfterAnEditAreTheFreshOnes)
{
    const TCodePage utf8 = TCodePage::FromName("UTF-8");
    TTextModel model(utf8);
    const std::string text = EncodeAnsi(Prose(9000, 1), utf8) + "\r\nshort\r\n" +
                             EncodeAnsi(Prose(9000, 2), utf8) + "\r\n\r\n" + EncodeAnsi(Prose(3000, 4), utf8);
    model.SetText(text);
    const TRowStyle style = Style(180);
    TRowCache rows(model);
    rows.SetStyle(style);
    model.OnChange = [&](const TTextModel::TChange& change) { rows.Changed(change); };
    for (std::size_t line = 0; line < model.LineCount(); ++line)
        rows.RowCount(line);
    const TEditCase& edit = GetParam();
    const std::size_t from =
        model.CharStart(static_cast<std::size_t>(edit.From * static_cast<double>(text.size())));
    const std::size_t to =
        model.CharStart(static_cast<std::size_t>(edit.To * static_cast<double>(text.size())));
    const std::size_t end = model.Replace(from, std::max(from, to), edit.Bytes);
    // The rows after the edit were met again and kept, not dropped to be made anew.
    EXPECT_TRUE(rows.RowsFor(model.LineOf(end), 0).Complete);
    for (std::size_t line = 0; line < model.LineCount(); ++line)
        EXPECT_EQ(rows.RowsFor(line, TRowCache::AllRows).Starts, WholeLineRows(model, line, style))
            << "line " << line;
    model.Undo();
    for (std::size_t line = 0; line < model.LineCount(); ++line)
        EXPECT_EQ(rows.RowsFor(line, TRowCache::AllRows).Starts, WholeLineRows(model, line, style))
            << "line " << line << " after undo";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, MemoViewMend,
    testing::Values(TEditCase{"OneLetter", 0.3, 0.3, "ж"},
                    TEditCase{"ALongWord", 0.2, 0.2, std::string(70, 'm')},
                    TEditCase{"ASpaceThatSplitsAWord", 0.55, 0.55, " "},
                    TEditCase{"DeleteAcrossRows", 0.1, 0.13, ""},
                    TEditCase{"AtTheLineStart", 0.0, 0.0, "word "},
                    TEditCase{"ALineBreak", 0.25, 0.25, "\r\n"}, TEditCase{"JoinTwoLongLines", 0.4, 0.6, "и"},
                    TEditCase{"AtTheEnd", 1.0, 1.0, " end"}, TEditCase{"ReplacedWhole", 0.0, 1.0, "new"}),
    [](const testing::TestParamInfo<TEditCase>& param) { return std::string(param.param.Name); });

} // namespace
