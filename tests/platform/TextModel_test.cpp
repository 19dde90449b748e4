// The edit area's text model against plain strings: edits, their history and its merging, the clean
// mark, line breaks made CR LF, bytes that do not decode kept, and character steps in each kind of set.
#include "platform/LineBreaks.h"
#include "platform/TextModel_p.h"
#include "tests/support/CharStarts.h"
#include "tests/support/Charsets.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using TKind = TTextModel::TEditKind;

// The model holds text: its bytes, and lines, line ends and the line of every position as read off the
// string's characters.
void ExpectHolds(const TTextModel& model, const std::string& text)
{
    ASSERT_EQ(model.Text(), text);
    ASSERT_EQ(model.Size(), text.size());
    std::vector<std::size_t> lines{0};
    for (std::size_t pos : CharStarts(text, model.CodePage()))
        if (pos < text.size() && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            lines.push_back(pos + 2);
    ASSERT_EQ(model.LineCount(), lines.size()) << testing::PrintToString(text);
    for (std::size_t line = 0; line < lines.size(); ++line) {
        EXPECT_EQ(model.LineStart(line), lines[line]) << line;
        EXPECT_EQ(model.LineEnd(line), line + 1 < lines.size() ? lines[line + 1] - 2 : text.size()) << line;
    }
    std::size_t line = 0;
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        if (line + 1 < lines.size() && pos == lines[line + 1])
            ++line;
        EXPECT_EQ(model.LineOf(pos), line) << pos;
    }
}

struct TEdit {
    std::size_t From, To;
    std::string Bytes;
};

// Every edit checked against a string, then undone back to the start and redone to the end, each step
// giving back the text it had and the range it left.
TEST(TextModel, EditsMatchAStringAndTheHistoryRetracesThem)
{
    const TCodePage cp = TCodePage::FromName("UTF-8");
    const std::string start = "first\r\nsecond\r\n\r\nlast";
    const std::vector<TEdit> edits = {
        {0, 0, "new "},            // at the start
        {6, 6, "\r\n"},            // a break in a line
        {27, 27, " end"},          // at the end
        {4, 6, ""},                // a deletion inside a line
        {4, 6, ""},                // a break deleted: two lines joined
        {3, 20, "x\ny\rz"},        // across lines, breaks of every kind put in
        {0, 0, "\r\n\r\n"},        // empty lines first
        {15, 15, "\xD0\x96\xFF"s}, // a character and a byte that does not decode
        {0, 100, ""},              // everything
        {0, 0, "a\0b\r"s},         // into an empty text, a NUL among the bytes
        {5, 5, "tail"},            // after the last break
    };
    TTextModel model(cp);
    model.SetText(start);
    std::vector<std::string> texts{start};
    std::vector<TTextModel::TRange> ranges;
    for (const auto& e : edits) {
        std::string text = texts.back();
        const std::size_t to = std::min(e.To, text.size());
        const std::string put = NormalizeLineBreaks(e.Bytes, cp);
        text.replace(e.From, to - e.From, put);
        EXPECT_EQ(model.Replace(e.From, e.To, e.Bytes), e.From + put.size());
        SCOPED_TRACE(testing::PrintToString(text));
        ExpectHolds(model, text);
        texts.push_back(text);
        ranges.push_back({e.From, e.From + put.size()});
    }
    for (std::size_t i = edits.size(); i-- > 0;) {
        ASSERT_TRUE(model.CanUndo());
        const TTextModel::TRange range = model.Undo();
        ExpectHolds(model, texts[i]);
        EXPECT_EQ(range.From, edits[i].From);
        EXPECT_EQ(range.To, edits[i].From + (std::min(edits[i].To, texts[i].size()) - edits[i].From));
    }
    EXPECT_FALSE(model.CanUndo());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        ASSERT_TRUE(model.CanRedo());
        const TTextModel::TRange range = model.Redo();
        ExpectHolds(model, texts[i + 1]);
        EXPECT_EQ(range.From, ranges[i].From);
        EXPECT_EQ(range.To, ranges[i].To);
    }
    EXPECT_FALSE(model.CanRedo());
}

// What merges into one undo step and what does not: each row's edits, then the texts that undoing one
// step at a time gives, down to the first.
TEST(TextModel, ConsecutiveTypingAndDeletionsMergeIntoOneStep)
{
    struct TOp {
        std::size_t From, To;
        const char* Bytes; // nullptr: the step is closed
        TKind Kind;
    };
    constexpr TOp Close{0, 0, nullptr, TKind::Other};
    struct TRow {
        const char* Name;
        std::string Start;
        std::vector<TOp> Ops;
        std::vector<std::string> Undone;
    };
    const std::vector<TRow> rows = {
        {"typing",
         "ab",
         {{2, 2, "c", TKind::Typing}, {3, 3, "d", TKind::Typing}, {4, 4, "\n", TKind::Typing}},
         {"ab"}},
        {"typing over", "abcd", {{0, 1, "x", TKind::Typing}, {1, 2, "y", TKind::Typing}}, {"abcd"}},
        {"typing elsewhere", "ab", {{2, 2, "c", TKind::Typing}, {0, 0, "d", TKind::Typing}}, {"abc", "ab"}},
        {"typing, closed",
         "ab",
         {{2, 2, "c", TKind::Typing}, Close, {3, 3, "d", TKind::Typing}},
         {"abc", "ab"}},
        {"back",
         "abcd",
         {{3, 4, "", TKind::DeleteBack}, {2, 3, "", TKind::DeleteBack}, {1, 2, "", TKind::DeleteBack}},
         {"abcd"}},
        {"back over a break",
         "a\r\nb",
         {{3, 4, "", TKind::DeleteBack}, {1, 3, "", TKind::DeleteBack}},
         {"a\r\nb"}},
        {"forward", "abcd", {{1, 2, "", TKind::DeleteForward}, {1, 2, "", TKind::DeleteForward}}, {"abcd"}},
        {"back then forward",
         "abcd",
         {{3, 4, "", TKind::DeleteBack}, {2, 3, "", TKind::DeleteForward}},
         {"abc", "abcd"}},
        {"back, not adjacent",
         "abcd",
         {{3, 4, "", TKind::DeleteBack}, {0, 1, "", TKind::DeleteBack}},
         {"abc", "abcd"}},
        {"forward, moved",
         "abcd",
         {{1, 2, "", TKind::DeleteForward}, {2, 3, "", TKind::DeleteForward}},
         {"acd", "abcd"}},
        {"typing then back",
         "ab",
         {{2, 2, "c", TKind::Typing}, {2, 3, "", TKind::DeleteBack}},
         {"abc", "ab"}},
        {"others", "ab", {{2, 2, "c", TKind::Other}, {3, 3, "d", TKind::Other}}, {"abc", "ab"}},
        {"typing after another",
         "ab",
         {{2, 2, "cd", TKind::Other}, {4, 4, "e", TKind::Typing}, {5, 5, "f", TKind::Typing}},
         {"abcd", "ab"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TTextModel model(TCodePage::FromName("UTF-8"));
        model.SetText(row.Start);
        for (const auto& op : row.Ops) {
            if (op.Bytes == nullptr)
                model.CloseStep();
            else
                model.Replace(op.From, op.To, op.Bytes, op.Kind);
        }
        for (const auto& text : row.Undone) {
            ASSERT_TRUE(model.CanUndo());
            model.Undo();
            EXPECT_EQ(model.Text(), text);
        }
        EXPECT_FALSE(model.CanUndo());
    }
}

// An undo closes the step: typing after it starts a new one, and the history of what was undone goes.
TEST(TextModel, EditAfterUndoStartsAStepAndDropsTheRedo)
{
    TTextModel model(TCodePage::FromName("UTF-8"));
    model.SetText("ab");
    model.Replace(2, 2, "c", TKind::Typing);
    model.Replace(3, 3, "d", TKind::Typing);
    model.Undo();
    EXPECT_TRUE(model.CanRedo());
    model.Replace(2, 2, "x", TKind::Typing);
    EXPECT_FALSE(model.CanRedo());
    model.Replace(3, 3, "y", TKind::Typing);
    model.Undo();
    EXPECT_EQ(model.Text(), "ab");
    model.Redo();
    EXPECT_EQ(model.Text(), "abxy");
}

// Modified after each step of a script: t types a character (consecutive ones merge), o makes an edit of
// its own, u undoes, r redoes, s marks the text unmodified, m marks it modified.
TEST(TextModel, ModifiedFollowsTheCleanMark)
{
    const struct {
        const char* Script;
        const char* Modified;
    } rows[] = {
        {"tuurr", "10011"},           // typing is one step; undo to the text as set is no change
        {"tottuuu", "1111110"},       // three steps, back to the start
        {"tstuur", "101010"},         // typing after the mark does not merge into the step before it
        {"ososuurr", "10101110"},     // the mark moves with each save
        {"oousuuurrr", "1110111011"}, // saved after undoing: undo and redo around it
        {"oosuuour", "11011111"},     // an edit after undoing past the mark: never clean again
        {"osuoru", "101111"},         // the same with the mark one step back
        {"sm", "01"},                 // marked modified with no edit
        {"omu", "111"},               // marked modified: the text as set is no longer the clean one
        {"omsu", "1101"},             // the mark set again
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Script);
        TTextModel model(TCodePage::FromName("UTF-8"));
        model.SetText("text");
        EXPECT_FALSE(model.Modified());
        const std::string script = row.Script;
        ASSERT_EQ(script.size(), std::string(row.Modified).size());
        for (std::size_t i = 0; i < script.size(); ++i) {
            switch (script[i]) {
            case 't':
                model.Replace(model.Size(), model.Size(), "t", TKind::Typing);
                break;
            case 'o':
                model.Replace(0, 0, "o", TKind::Other);
                break;
            case 'u':
                model.Undo();
                break;
            case 'r':
                model.Redo();
                break;
            case 's':
                model.SetModified(false);
                break;
            case 'm':
                model.SetModified(true);
                break;
            default:
                FAIL() << script[i];
            }
            EXPECT_EQ(model.Modified(), row.Modified[i] == '1') << "after step " << i;
        }
        model.SetText("again");
        EXPECT_FALSE(model.Modified());
        EXPECT_FALSE(model.CanUndo());
        EXPECT_FALSE(model.CanRedo());
    }
}

// Breaks of every kind are made CR LF, in a text set or taken and in bytes put in, at either end too.
TEST(TextModel, BreaksBecomeCrLf)
{
    const struct {
        std::string In, Out;
    } rows[] = {
        {"a\rb", "a\r\nb"},       {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"}, {"\ra", "\r\na"},   {"\na", "\r\na"},
        {"a\r", "a\r\n"},         {"a\n", "a\r\n"},   {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"\n", "\r\n"},           {"\r", "\r\n"},     {"", ""},
    };
    const TCodePage cp = TCodePage::FromName("UTF-8");
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.In));
        TTextModel set(cp);
        set.SetText(row.In);
        ExpectHolds(set, row.Out);
        TTextModel taken(cp);
        taken.TakeText(std::string(row.In));
        ExpectHolds(taken, row.Out);
        // Put in between two characters, and at each end of a text.
        TTextModel put(cp);
        put.SetText("x\r\ny");
        put.Replace(3, 3, row.In);
        put.Replace(0, 0, row.In);
        put.Replace(put.Size(), put.Size(), row.In);
        ExpectHolds(put, row.Out + "x\r\n" + row.Out + "y" + row.Out);
    }
}

// A taken text whose breaks are CR LF already stays in the string's own storage; when it outgrows it, the
// text is copied a piece at a time into a larger buffer, each piece given back once copied.
TEST(TextModel, TakenTextKeepsItsStorage)
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    text.shrink_to_fit();
    std::string expected = text;
    const char* const storage = text.data();
    TTextModel model(TCodePage::FromName("UTF-8"));
    model.TakeText(std::move(text));
    EXPECT_EQ(model.Contiguous(0, model.Size()).data(), storage);
    EXPECT_EQ(model.LineCount(), 200001u);
    const std::string added(100000, 'x');
    model.Replace(expected.size() / 2, expected.size() / 2, "\r\n" + added);
    expected.insert(expected.size() / 2, "\r\n" + added);
    EXPECT_EQ(model.Text(), expected);
    EXPECT_EQ(model.LineCount(), 200002u);
}

// The character steps, the line index and edits in each kind of set: the text's bytes come back as they
// were, bytes that do not decode and NULs among them, and no step lands inside a character or a CR LF,
// wherever the gap lies.
class TextModelInSet : public testing::TestWithParam<const char*> {};

std::vector<std::string> TextsFor(const std::string& name)
{
    std::vector<std::string> texts = {name == "UTF-16LE" ? "a\0\0\0\r\n\0"s : "a\0b\r\n\0\r\n"s};
    if (name == "UTF-8")
        texts.push_back("\xD0\x96\xFF\xC3\r\n\xE2\x82\xAC\xE2\x82\r\n\xF0\x9F\x98\x80\x80\xED\xA0\x80z"s);
    if (name == "CP1251") {
        std::string all;
        for (int b = 0; b < 256; ++b)
            if (b != '\r' && b != '\n')
                all += static_cast<char>(b);
        texts.push_back(all + "\r\n" + all);
    }
    if (name == "SHIFT_JIS")
        texts.push_back("\x81\x40\r\n\x82\xA0\x81\r\n\x88\x9F\x81\x81\xFF\x80\x00\x81"s);
    if (name == "EUC-JP")
        texts.push_back("\xA4\xA2\r\n\xA4\r\n\x8E\xB1\x8F\xB0\xA1\xFF\xA4"s);
    if (name == "UTF-16LE")
        texts.push_back("\x41\x0A\x0D\x0A\x41\x0D\x0D\x0A\x3D\xD8\x00\xDE\x00\xD8\x41"s);
    return texts;
}

TEST_P(TextModelInSet, BytesComeBackAndStepsLandOnCharacters)
{
    const TCodePage cp = TCodePage::FromName(GetParam());
    for (const std::string& text : TextsFor(GetParam())) {
        SCOPED_TRACE(testing::PrintToString(text));
        ASSERT_TRUE(LineBreaksAreCrLf(text, cp));
        const std::vector<std::size_t> starts = CharStarts(text, cp);
        TTextModel model(cp);
        model.TakeText(std::string(text));
        // An edit undone leaves the gap where it was made.
        for (std::size_t gap :
             {std::size_t{0}, starts[starts.size() / 2], starts[starts.size() - 2], text.size()}) {
            model.Replace(gap, gap, "x");
            model.Undo();
            ExpectHolds(model, text);
            std::size_t k = 0; // starts[k] <= pos < starts[k + 1]
            for (std::size_t pos = 0; pos <= text.size(); ++pos) {
                while (k + 1 < starts.size() && starts[k + 1] <= pos)
                    ++k;
                EXPECT_EQ(model.CharStart(pos), starts[k]) << pos;
                EXPECT_EQ(model.NextChar(pos), pos == text.size() ? pos : starts[k + 1]) << pos;
                EXPECT_EQ(model.PrevChar(pos), pos == 0 ? 0 : starts[starts[k] == pos ? k - 1 : k]) << pos;
            }
        }
        // Every character deleted one at a time from the end, and put back by undoing.
        for (std::size_t i = starts.size() - 1; i-- > 0;)
            model.Replace(starts[i], starts[i + 1], "", TKind::DeleteBack);
        EXPECT_EQ(model.Size(), 0u);
        model.Undo();
        ExpectHolds(model, text);
    }
}

// A line far longer than the stretch a walk remembers: the steps stay on characters after an edit in the
// middle that makes the characters after it walked otherwise, and after its undo.
TEST_P(TextModelInSet, StepsInALongLineFollowAnEdit)
{
    const TCodePage cp = TCodePage::FromName(GetParam());
    std::string pattern = TextsFor(GetParam()).back();
    std::erase(pattern, '\r');
    std::erase(pattern, '\n');
    std::string line;
    while (line.size() < 40000)
        line += pattern;
    std::string text = NormalizeLineBreaks("first\r\n" + line + "\r\nlast", cp);
    const std::size_t lineStart = text.find("\r\n") + 2;
    TTextModel model(cp);
    model.SetText(text);
    auto expectSteps = [&](const std::string& expected, std::size_t near) {
        ASSERT_EQ(model.Text(), expected);
        const std::vector<std::size_t> starts = CharStarts(expected, cp);
        std::size_t k = 0;
        for (std::size_t pos = 0; pos <= expected.size(); ++pos) {
            while (k + 1 < starts.size() && starts[k + 1] <= pos)
                ++k;
            // Each position near the edit, and the first ones of every stretch a walk remembers.
            const std::size_t column = pos - std::min(pos, lineStart);
            if (pos % 61 != 0 && column % 1024 >= 128 && (pos + 100 < near || pos > near + 100))
                continue;
            EXPECT_EQ(model.CharStart(pos), starts[k]) << pos;
            EXPECT_EQ(model.PrevChar(pos), pos == 0 ? 0 : starts[starts[k] == pos ? k - 1 : k]) << pos;
        }
    };
    // Walked from the end of the line first, then from the start.
    for (std::size_t pos = text.size(); pos-- > 0;)
        if (pos % 997 == 0)
            model.CharStart(pos);
    expectSteps(text, 0);
    const std::vector<std::size_t> starts = CharStarts(text, cp);
    const std::size_t middle = starts[starts.size() / 3];
    for (const char* lead : {"\x82", "\xA4", "A", "\xD0"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(lead)));
        model.Replace(middle, middle, lead);
        std::string edited = text;
        edited.insert(middle, lead);
        expectSteps(NormalizeLineBreaks(edited, cp), middle);
        model.Undo();
        expectSteps(text, middle);
    }
}

std::vector<const char*> Sets()
{
    return {
        "UTF-8",  "CP1251", "SHIFT_JIS", "UTF-16LE",
#ifndef _WIN32
        "EUC-JP",
#endif
    };
}

INSTANTIATE_TEST_SUITE_P(Sets, TextModelInSet, testing::ValuesIn(Sets()), testsupport::CharsetTestName);

// Where a set's character can hold a CR, bytes put in before a CR LF can take the CR into a character:
// the LF left alone is made a break again, as a loaded text's would be, and undoing takes that back too.
TEST(TextModel, CrTakenIntoACharacterIsMended)
{
    const TCodePage cp = TCodePage::FromName("UTF-16LE");
    ASSERT_FALSE(cp.LineBreaksAreBytes());
    TTextModel model(cp);
    model.SetText("\r\n\x41\x00"s);
    std::vector<TTextModel::TChange> changes;
    model.OnChange = [&](const TTextModel::TChange& c) { changes.push_back(c); };
    EXPECT_EQ(model.Replace(0, 0, "\x42"), 1u); // "\x42\r" is one character, the LF alone
    ExpectHolds(model, NormalizeLineBreaks("\x42\r\n\x41\x00"s, cp));
    EXPECT_EQ(model.Text(), "\x42\r\r\n\x41\x00"s);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].From, 0u);
    EXPECT_EQ(changes[0].Removed, 2u);
    EXPECT_EQ(changes[0].Added, 4u);
    EXPECT_EQ(changes[0].RemovedBreaks, 1u);
    EXPECT_EQ(changes[0].AddedBreaks, 1u);
    model.Undo();
    ExpectHolds(model, "\r\n\x41\x00"s);
    model.Redo();
    ExpectHolds(model, "\x42\r\r\n\x41\x00"s);
    // A character cut short by the end of the text takes in the first byte put after it.
    model.SetText("\r\n\x00"s);
    model.Replace(3, 3, "\xFC\xFB\n\x41\x10");
    ExpectHolds(model, "\r\n\x00\xFC\xFB\r\r\n\x41\x10"s);
    model.Undo();
    ExpectHolds(model, "\r\n\x00"s);
}

// OnChange tells what changed, breaks counted, for an edit, its undo and redo and a text set.
TEST(TextModel, OnChangeTellsTheChange)
{
    TTextModel model(TCodePage::FromName("UTF-8"));
    model.SetText("ab\r\ncd");
    std::vector<TTextModel::TChange> changes;
    model.OnChange = [&](const TTextModel::TChange& c) { changes.push_back(c); };
    model.Replace(1, 5, "x\ny\nz");
    model.Undo();
    model.Redo();
    model.SetText("");
    ASSERT_EQ(changes.size(), 4u);
    const TTextModel::TChange expected[] = {
        {1, 4, 7, 1, 2}, {1, 7, 4, 2, 1}, {1, 4, 7, 1, 2}, {0, 9, 0, 2, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].From, expected[i].From);
        EXPECT_EQ(changes[i].Removed, expected[i].Removed);
        EXPECT_EQ(changes[i].Added, expected[i].Added);
        EXPECT_EQ(changes[i].RemovedBreaks, expected[i].RemovedBreaks);
        EXPECT_EQ(changes[i].AddedBreaks, expected[i].AddedBreaks);
    }
}

// Positions inside a character or a CR LF are taken at the character's start, for edits too; a range
// across the gap comes back whole.
TEST(TextModel, PositionsInsideACharacterSnapToItsStart)
{
    TTextModel model(TCodePage::FromName("UTF-8"));
    model.SetText("a\r\n\xD0\x96z");
    EXPECT_EQ(model.Replace(2, 2, "-"), 2u); // inside the CR LF: before it
    EXPECT_EQ(model.Text(), "a-\r\n\xD0\x96z");
    EXPECT_EQ(model.Replace(5, 6, ""), 4u); // inside the character: it goes whole
    EXPECT_EQ(model.Text(), "a-\r\nz");
    model.Replace(2, 2, "123");
    EXPECT_EQ(model.Contiguous(1, 6), "-123\r");
    EXPECT_EQ(model.Text(), "a-123\r\nz");
}

} // namespace
