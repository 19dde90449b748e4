// The view's caret and selection by keys and the mouse, read against the model's bytes, and the edits the
// keys make: typed text kept to the code page, breaks, deletions, undo and redo; bytes that do not decode
// and NULs beside them stay as they were.
#include "platform/qt/MemoView_p.h"
#include "platform/qt/TextConversion_p.h"
#include "tests/platform/MemoViewSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

using namespace std::string_literals;
using memoview::Prose;
using memoview::Show;

struct TKey {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
};

// Text as a keyboard types it, a character a key (a pair in one key); QTest spells only Latin-1.
void Type(TMemoView& view, const QString& text)
{
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length = text[at].isHighSurrogate() ? 2 : 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(at, length));
        QApplication::sendEvent(&view, &press);
        at += length;
    }
}

void Press(TMemoView& view, const std::vector<TKey>& keys)
{
    for (const TKey& key : keys)
        QTest::keyClick(&view, key.Key, key.Modifiers);
}

struct TMoveCase {
    const char* Name;
    std::string Text;
    std::size_t Anchor, Caret;
    std::vector<TKey> Keys;
    std::size_t WantAnchor, WantCaret;
};

class MemoViewKeys : public testing::TestWithParam<TMoveCase> {};

// Each key moves over whole characters of the code page (a break, a byte that does not decode, a pair)
// and by words, lines and the text; Shift keeps the other end.
TEST_P(MemoViewKeys, MoveTheCaretAndTheSelection)
{
    const TMoveCase& c = GetParam();
    const auto view = Show(c.Text, "UTF-8", QSize(400, 160));
    view->SetSelection(c.Anchor, c.Caret);
    Press(*view, c.Keys);
    EXPECT_EQ(view->Anchor(), c.WantAnchor);
    EXPECT_EQ(view->Caret(), c.WantCaret);
    EXPECT_EQ(view->Model().Text(), c.Text) << "a move changes no byte";
}

const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

INSTANTIATE_TEST_SUITE_P(
    Moves, MemoViewKeys,
    testing::Values(
        TMoveCase{"RightOverALetterOfTwoBytes", "Фx", 0, 0, {{Qt::Key_Right}}, 2, 2},
        TMoveCase{"RightOverABreak", "a\r\nb", 1, 1, {{Qt::Key_Right}}, 3, 3},
        TMoveCase{"LeftOverAByteThatDoesNotDecode",
                  "a\xFF"
                  "b",
                  2,
                  2,
                  {{Qt::Key_Left}},
                  1,
                  1},
        TMoveCase{"LeftOverAPair", "a\xF0\x9F\x98\x80", 5, 5, {{Qt::Key_Left}}, 1, 1},
        TMoveCase{"LeftOverANul", "a\0b"s, 2, 2, {{Qt::Key_Left}}, 1, 1},
        TMoveCase{"ShiftSelects", "abc", 0, 0, {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}}, 0, 2},
        TMoveCase{"LeftEndsASelectionAtItsStart", "abcd", 1, 3, {{Qt::Key_Left}}, 1, 1},
        TMoveCase{"RightEndsASelectionAtItsEnd", "abcd", 3, 1, {{Qt::Key_Right}}, 3, 3},
        TMoveCase{
            "CtrlRightByWords", "one two, three", 0, 0, {{Qt::Key_Right, Ctrl}, {Qt::Key_Right, Ctrl}}, 7, 7},
        TMoveCase{"CtrlRightOverSigns", "one two, three", 7, 7, {{Qt::Key_Right, Ctrl}}, 9, 9},
        TMoveCase{
            "CtrlLeftByWords", "one two, three", 14, 14, {{Qt::Key_Left, Ctrl}, {Qt::Key_Left, Ctrl}}, 7, 7},
        TMoveCase{"CtrlRightStopsAtASignAfterCyrillic",
                  "\xD0\xBE\xD0\xB4\xD0\xB8\xD0\xBD,\xD0\xB4",
                  0,
                  0,
                  {{Qt::Key_Right, Ctrl}},
                  8,
                  8},
        TMoveCase{"CtrlRightAtALineEnd", "ab\r\ncd", 2, 2, {{Qt::Key_Right, Ctrl}}, 4, 4},
        TMoveCase{"CtrlLeftAtALineStart", "ab\r\ncd", 4, 4, {{Qt::Key_Left, Ctrl}}, 2, 2},
        TMoveCase{"EndAndHome", "abc\r\ndef", 6, 6, {{Qt::Key_End}}, 8, 8},
        TMoveCase{"Home", "abc\r\ndef", 7, 7, {{Qt::Key_Home}}, 5, 5},
        TMoveCase{"CtrlEndAndShiftCtrlHome",
                  "ab\r\ncd",
                  1,
                  1,
                  {{Qt::Key_End, Ctrl}, {Qt::Key_Home, Ctrl | Shift}},
                  6,
                  0},
        TMoveCase{"UpAndDownKeepTheColumn",
                  "abcdef\r\nab\r\nabcdef",
                  5,
                  5,
                  {{Qt::Key_Down}, {Qt::Key_Down}},
                  17,
                  17},
        TMoveCase{"DownToAShortLine", "abcdef\r\nab\r\nabcdef", 5, 5, {{Qt::Key_Down}}, 10, 10},
        TMoveCase{"UpFromTheFirstRow", "abc\r\nd", 2, 2, {{Qt::Key_Up}}, 0, 0},
        TMoveCase{"DownFromTheLastRow", "abc\r\nde", 6, 6, {{Qt::Key_Down}}, 7, 7},
        TMoveCase{"CtrlA", "ab\r\ncd", 1, 1, {{Qt::Key_A, Ctrl}}, 0, 6}),
    [](const testing::TestParamInfo<TMoveCase>& param) { return std::string(param.param.Name); });

// In a wrapped line, Home and End and Up and Down go by rows: End stops before the character the next row
// starts with.
TEST(MemoViewKeys, GoByRowsInAWrappedLine)
{
    const std::string text = Prose(600).toStdString();
    const auto view = Show(text, "UTF-8", QSize(200, 200));
    const auto [rowStart, rowEnd] = view->Rows().RowBytes(0, 1);
    ASSERT_LT(rowEnd, text.size());
    view->SetCaret(rowStart + 3);
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_EQ(view->Caret(), view->Model().PrevChar(rowEnd));
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->Caret(), rowStart);
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->Caret(), rowEnd);
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(view->Caret(), rowStart);

    // Down from the end of a full row into a short one stays in that row, before the next row's start.
    const std::string words = "aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp";
    view->Model().SetText(words);
    const std::size_t full = view->Rows().RowBytes(0, 0).second;
    view->Model().SetText(words.substr(0, full + 4) + std::string(80, 'x'));
    const auto [shortStart, shortEnd] = view->Rows().RowBytes(0, 1);
    ASSERT_EQ(view->Model().Text(shortStart, shortEnd), words.substr(full, 4));
    QTest::keyClick(view.get(), Qt::Key_End);
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->Caret(), shortStart + 3);
}

struct TEditCase {
    const char* Name;
    const char* Charset;
    std::string Text;
    std::size_t Anchor, Caret;
    std::vector<TKey> Keys;
    QString Typed;
    std::string Want;
    std::size_t WantCaret;
};

class MemoViewEdits : public testing::TestWithParam<TEditCase> {};

// What keys do to the bytes: typed characters in the code page ('?' for what it lacks), CR LF for Enter
// and Shift+Enter, deletions of a whole character, word or break; the bytes beside stay as they were.
TEST_P(MemoViewEdits, ChangeTheBytes)
{
    const TEditCase& c = GetParam();
    const auto view = Show(c.Text, c.Charset);
    view->SetSelection(c.Anchor, c.Caret);
    Press(*view, c.Keys);
    if (!c.Typed.isEmpty())
        Type(*view, c.Typed);
    EXPECT_EQ(view->Model().Text(), c.Want);
    EXPECT_EQ(view->Caret(), c.WantCaret);
    EXPECT_EQ(view->Anchor(), c.WantCaret);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MemoViewEdits,
    testing::Values(
        TEditCase{
            "TypedInCp1251", "CP1251", "", 0, 0, {}, QString::fromUcs4(U"Фж中\U0001F600"), "\xD4\xE6??", 4},
        TEditCase{"TypedInUtf8",
                  "UTF-8",
                  "",
                  0,
                  0,
                  {},
                  QString::fromUcs4(U"Фж中\U0001F600"),
                  "\xD0\xA4\xD0\xB6\xE4\xB8\xAD\xF0\x9F\x98\x80",
                  11},
        TEditCase{"TypedEscapeIsAQuestionMark", "CP1251", "", 0, 0, {}, QString(QChar(0xDC98)), "?", 1},
        TEditCase{"TypedOverASelection", "UTF-8", "abcd", 1, 3, {}, QStringLiteral("X"), "aXd", 2},
        TEditCase{"Enter", "UTF-8", "ab", 1, 1, {{Qt::Key_Return}}, {}, "a\r\nb", 3},
        TEditCase{"ShiftEnter", "UTF-8", "ab", 1, 1, {{Qt::Key_Return, Shift}}, {}, "a\r\nb", 3},
        TEditCase{"KeypadEnter", "UTF-8", "ab", 2, 2, {{Qt::Key_Enter, Qt::KeypadModifier}}, {}, "ab\r\n", 4},
        TEditCase{"BackspaceOverTwoBytes", "UTF-8", "a\xD0\xA4", 3, 3, {{Qt::Key_Backspace}}, {}, "a", 1},
        TEditCase{"BackspaceOverABreak", "UTF-8", "a\r\nb", 3, 3, {{Qt::Key_Backspace}}, {}, "ab", 1},
        TEditCase{"DeleteOverABreak", "UTF-8", "a\r\nb", 1, 1, {{Qt::Key_Delete}}, {}, "ab", 1},
        TEditCase{"DeleteASelection", "UTF-8", "abcd", 3, 1, {{Qt::Key_Delete}}, {}, "ad", 1},
        TEditCase{"CtrlBackspaceAWord", "UTF-8", "one two", 7, 7, {{Qt::Key_Backspace, Ctrl}}, {}, "one ", 4},
        TEditCase{"CtrlDeleteAWord", "UTF-8", "one two", 0, 0, {{Qt::Key_Delete, Ctrl}}, {}, "two", 0},
        TEditCase{"TypedBesideUndecodableAndNul",
                  "UTF-8",
                  "a\xFF\0b"s,
                  1,
                  1,
                  {},
                  QStringLiteral("x"),
                  "ax\xFF\0b"s,
                  2},
        TEditCase{"TypedAfterANul", "UTF-8", "a\xFF\0b"s, 3, 3, {}, QStringLiteral("x"), "a\xFF\0xb"s, 4},
        TEditCase{"BackspaceTakesOnlyTheNul",
                  "UTF-8",
                  "a\xFF\0b"s,
                  3,
                  3,
                  {{Qt::Key_Backspace}},
                  {},
                  "a\xFF"
                  "b",
                  2},
        TEditCase{"DeleteTakesOnlyTheUndecodableByte",
                  "UTF-8",
                  "a\xFF\0b"s,
                  1,
                  1,
                  {{Qt::Key_Delete}},
                  {},
                  "a\0b"s,
                  1},
        // The lone lead byte and the A meet once the space between them goes: one character, and the
        // caret stands before it, not inside it.
        TEditCase{"BackspaceJoinsTheBytesAround",
                  "SHIFT_JIS",
                  "\x81 A",
                  2,
                  2,
                  {{Qt::Key_Backspace}},
                  {},
                  "\x81"
                  "A",
                  0},
        TEditCase{"Cp1251ByteWithoutACharacterStays",
                  "CP1251",
                  "\x98\0"s,
                  1,
                  1,
                  {},
                  QStringLiteral("ы"),
                  "\x98\xFB\0"s,
                  2}),
    [](const testing::TestParamInfo<TEditCase>& param) { return std::string(param.param.Name); });

// Typing merges into one step; Ctrl+Z undoes it, Ctrl+Y and Ctrl+Shift+Z redo it; an undone deletion
// comes back selected.
TEST(MemoViewEdits, UndoAndRedoGoThroughTheHistory)
{
    const auto view = Show("start");
    QTest::keyClick(view.get(), Qt::Key_End);
    QTest::keyClicks(view.get(), " abc");
    QTest::keyClick(view.get(), Qt::Key_Z, Ctrl);
    EXPECT_EQ(view->Model().Text(), "start");
    EXPECT_EQ(view->Caret(), 5U);
    QTest::keyClick(view.get(), Qt::Key_Y, Ctrl);
    EXPECT_EQ(view->Model().Text(), "start abc");
    QTest::keyClick(view.get(), Qt::Key_Z, Ctrl);
    QTest::keyClick(view.get(), Qt::Key_Z, Ctrl | Shift);
    EXPECT_EQ(view->Model().Text(), "start abc");
    view->SetSelection(0, 5);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(view->Model().Text(), " abc");
    QTest::keyClick(view.get(), Qt::Key_Z, Ctrl);
    EXPECT_EQ(view->Model().Text(), "start abc");
    EXPECT_EQ(view->SelectionStart(), 0U);
    EXPECT_EQ(view->SelectionEnd(), 5U);
}

struct TTabCase {
    const char* Name;
    bool WantTabs;
    TKey Key;
    int Focus; // -1 the control before, 1 the one after
};

class MemoViewTabs : public testing::TestWithParam<TTabCase> {};

// Shift+Tab leaves the area for the previous control, whether it wants tabs or not, and Ctrl+Tab and
// Ctrl+Shift+Tab always leave it; Tab itself is the memo's (Memo.EnterAndTabAsTheMemoWantsThem).
TEST_P(MemoViewTabs, LeaveTheArea)
{
    const TTabCase& c = GetParam();
    memoview::UseApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* view = new TMemoView(TCodePage::FromName("UTF-8"));
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->WantTabs = c.WantTabs;
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, c.Key.Key, c.Key.Modifiers);
    const QWidget* focused[] = {before, view, after};
    EXPECT_EQ(QApplication::focusWidget(), focused[c.Focus + 1]);
    EXPECT_EQ(view->Model().Size(), 0U) << "nothing typed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MemoViewTabs,
    testing::Values(TTabCase{"ShiftTab", false, {Qt::Key_Backtab, Shift}, -1},
                    TTabCase{"CtrlTab", false, {Qt::Key_Tab, Ctrl}, 1},
                    TTabCase{"ShiftTabWanted", true, {Qt::Key_Backtab, Shift}, -1},
                    TTabCase{"CtrlTabWanted", true, {Qt::Key_Tab, Ctrl}, 1},
                    TTabCase{"CtrlShiftTabWanted", true, {Qt::Key_Backtab, Ctrl | Shift}, -1}),
    [](const testing::TestParamInfo<TTabCase>& param) { return std::string(param.param.Name); });

// The caret blinks while the area has focus, and is not drawn without it.
TEST(MemoViewKeys, TheCaretBlinksWithFocus)
{
    const auto view = Show("abc");
    ASSERT_GT(QApplication::cursorFlashTime(), 0);
    EXPECT_TRUE(view->CaretShown());
    EXPECT_TRUE(testsupport::WaitFor([&] { return !view->CaretShown(); }));
    EXPECT_TRUE(testsupport::WaitFor([&] { return view->CaretShown(); }));
    view->clearFocus();
    EXPECT_FALSE(view->CaretShown());
}

// Edits of every kind at random places, with moves, undo and redo, a paste and resizes between them: the
// caret and the anchor stay at character starts, and every line's kept rows are the rows a fresh wrap
// gives, in both kinds of scrolling, and in a set whose characters the model walks.
TEST(MemoViewEdits, RandomEditsKeepTheRowsAndTheCaretSound)
{
    const struct {
        const char* Charset;
        int Copies;
    } runs[] = {{"UTF-8", 1}, {"UTF-8", 8}, {"SHIFT_JIS", 1}, {"CP1251", 1}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.Charset + std::string(" x") + std::to_string(run.Copies));
        const TCodePage cp = TCodePage::FromName(run.Charset);
        std::string text;
        for (int i = 0; i < run.Copies; ++i)
            text += EncodeAnsi(Prose(3000, 1 + static_cast<unsigned>(i)), cp) +
                    EncodeAnsi(QStringLiteral("\r\nкоротко\r\n"), cp) + "\xFF\0x\r\n"s +
                    EncodeAnsi(Prose(2000, 40 + static_cast<unsigned>(i)), cp) + "\r\n";
        const auto view = Show(text, run.Charset, QSize(260, 200));
        const int copies = run.Copies;
        ASSERT_EQ(view->ExactScrolling(), copies == 1);
        std::mt19937 random(5);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        const std::vector<TKey> keys = {
            {Qt::Key_Left},    {Qt::Key_Right, Shift}, {Qt::Key_Up},          {Qt::Key_Down, Shift},
            {Qt::Key_End},     {Qt::Key_Home, Shift},  {Qt::Key_Right, Ctrl}, {Qt::Key_PageDown},
            {Qt::Key_Return},  {Qt::Key_Backspace},    {Qt::Key_Delete},      {Qt::Key_Backspace, Ctrl},
            {Qt::Key_Z, Ctrl}, {Qt::Key_Y, Ctrl},      {Qt::Key_PageUp},      {Qt::Key_Delete, Ctrl}};
        QGuiApplication::clipboard()->setText(QStringLiteral("вставка\nв две строки "));
        for (int step = 0; step < 400; ++step) {
            TTextModel& model = view->Model();
            switch (pick(6)) {
            case 0:
                view->SetCaret(model.CharStart(pick(model.Size() + 1)));
                break;
            case 1:
                Type(*view, QStringLiteral("ж w"));
                break;
            case 2:
                QTest::keyClick(view.get(), Qt::Key_V, Ctrl);
                break;
            case 3:
                if (pick(10) == 0)
                    view->resize(180 + static_cast<int>(pick(200)), 200);
                break;
            default: {
                const TKey& key = keys[pick(keys.size())];
                QTest::keyClick(view.get(), key.Key, key.Modifiers);
            }
            }
            ASSERT_LE(view->Caret(), model.Size()) << step;
            ASSERT_EQ(model.CharStart(view->Caret()), view->Caret()) << step;
            ASSERT_EQ(model.CharStart(view->Anchor()), view->Anchor()) << step;
            if (step % 50 == 49) {
                view->viewport()->grab();
                for (std::size_t line = 0; line < model.LineCount(); ++line)
                    ASSERT_EQ(view->Rows().RowsFor(line, TRowCache::AllRows).Starts,
                              memoview::WholeLineRows(model, line, view->Rows().Style()))
                        << "line " << line << " after step " << step;
            }
        }
    }
}

QPoint PointOf(TMemoView& view, std::size_t pos)
{
    const QRect caret = view.CaretRect(pos);
    return {caret.left() + 1, caret.center().y()};
}

// A click puts the caret at the character boundary under it, Shift+click and a drag select, a double click
// selects a word and a third click the line with its break.
TEST(MemoViewMouse, ClicksAndDragsSelect)
{
    const std::string text = "one \xD0\xB4\xD0\xB2\xD0\xB0 three\r\nnext line";
    const auto view = Show(text, "UTF-8", QSize(300, 120));
    QWidget* area = view->viewport();
    for (const std::size_t pos : {0U, 2U, 4U, 6U, 8U, 10U, 15U, 16U, 18U, 22U}) {
        QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, PointOf(*view, pos));
        EXPECT_EQ(view->Caret(), pos);
        EXPECT_FALSE(view->HasSelection());
    }
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, PointOf(*view, 4));
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, PointOf(*view, 18));
    EXPECT_EQ(view->Anchor(), 4U);
    EXPECT_EQ(view->Caret(), 18U);

    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, PointOf(*view, 22));
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, PointOf(*view, 15));
    QTest::mouseMove(area, PointOf(*view, 8));
    QTest::mouseMove(area, PointOf(*view, 2));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, PointOf(*view, 2));
    EXPECT_EQ(view->Anchor(), 15U);
    EXPECT_EQ(view->Caret(), 2U);

    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, PointOf(*view, 6));
    EXPECT_EQ(view->SelectionStart(), 4U);
    EXPECT_EQ(view->SelectionEnd(), 10U);
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, PointOf(*view, 6));
    EXPECT_EQ(view->SelectionStart(), 0U);
    EXPECT_EQ(view->SelectionEnd(), 18U) << "the line and its break";
}

} // namespace
