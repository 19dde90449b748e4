// The edit area's text model: whatever bytes go in come out again, line breaks made CR LF, in whatever
// code page the process runs under (the suite runs once more under ru_RU.CP1251).
#include "platform/CodePage.h"
#include "platform/StdCtrls.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Modal.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

namespace {

struct RoundTrip {
    const char* Name;
    std::string In;
    std::string Out;
};

std::string AllBytesButNul()
{
    std::string s;
    for (int b = 1; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}

std::string AllBytesButNulNormalized()
{
    std::string s;
    for (int b = 1; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            s += "\r\n";
        else
            s += static_cast<char>(b);
    }
    return s;
}

class MemoText : public testing::TestWithParam<RoundTrip> {};

TEST_P(MemoText, GivesBackTheBytesItWasGiven)
{
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(GetParam().In));
    EXPECT_EQ(memo.GetText(), GetParam().Out) << "code page " << TCodePage::System().Name();
    EXPECT_EQ(memo.GetTextLen(), GetParam().Out.size());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, MemoText,
    testing::Values(RoundTrip{"Empty", "", ""}, RoundTrip{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
                    RoundTrip{"LoneBreaks", "a\nb\rc\n\rd", "a\r\nb\r\nc\r\n\r\nd"},
                    RoundTrip{"FinalBreakKept", "\r\n\r\n", "\r\n\r\n"},
                    RoundTrip{"ByteA0", "x\xA0y", "x\xA0y"},
                    RoundTrip{"NoBreakSpaceInUtf8", "x\xC2\xA0y", "x\xC2\xA0y"},
                    RoundTrip{"Undecodable", "\xFF\xFE\x80\xC3(\xED\xA0\x80",
                              "\xFF\xFE\x80\xC3(\xED\xA0\x80"},
                    RoundTrip{"LineSeparatorU2028", "a\xE2\x80\xA8z", "a\xE2\x80\xA8z"},
                    RoundTrip{"ParagraphSeparatorU2029", "a\xE2\x80\xA9z", "a\xE2\x80\xA9z"},
                    RoundTrip{"FrameMarksFDD0FDD1", "\xEF\xB7\x90-\xEF\xB7\x91", "\xEF\xB7\x90-\xEF\xB7\x91"},
                    RoundTrip{"ByteOrderMark", "\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},
                    RoundTrip{"CyrillicUtf8", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB",
                              "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB"},
                    RoundTrip{"NulKept", std::string("ab\0cd\0", 6), std::string("ab\0cd\0", 6)},
                    RoundTrip{"EveryByte", AllBytesButNul(), AllBytesButNulNormalized()}),
    [](const testing::TestParamInfo<RoundTrip>& param) { return std::string(param.param.Name); });

// The edit area as drawn with the given text: its dark pixels, and the picture.
std::pair<int, QImage> Drawn(std::string_view text)
{
    TMemo memo(nullptr);
    memo.SetTextBuf(text);
    QWidget* edit = WidgetOf(&memo);
    edit->resize(120, 40);
    const QImage image = edit->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return {dark, image};
}

// A NUL is drawn as a mark of its own: like no character that can be typed or that a byte decodes to, and
// heavier than the glyph of a byte that does not decode.
TEST(Memo, DrawsANulAsAMarkNoCharacterLooksLike)
{
    using namespace std::string_literals;
    const auto [nulDark, nul] = Drawn("x\0x"s);
    const bool utf8 = TCodePage::System().IsUtf8();
    for (const std::string& other : {"x0x"s, "x?x"s, "x x"s, "x\xFFx"s, utf8 ? "x\xEF\xBF\xBDx"s : "x|x"s,
                                     utf8 ? "x\xE2\x96\x88x"s : "x#x"s}) {
        SCOPED_TRACE(other);
        const auto [dark, image] = Drawn(other);
        EXPECT_NE(image, nul);
    }
    EXPECT_GT(nulDark, Drawn("x\xFFx").first + 10) << "a filled box, not the glyph of a byte";
}

TEST(Memo, RefusesATextOverItsCapacityAndKeepsItsOwn)
{
    TMemo memo(nullptr);
    memo.SetMaxLength(8);
    ASSERT_TRUE(memo.SetTextBuf("12345678"));
    EXPECT_FALSE(memo.SetTextBuf("123456789"));
    EXPECT_EQ(memo.GetText(), "12345678");
}

TEST(Memo, SignalsAChangeForEverySetAndEveryEdit)
{
    TMemo memo(nullptr);
    int changes = 0;
    memo.OnChange = [&](TObject*) { ++changes; };
    memo.SetTextBuf("abc");
    EXPECT_EQ(changes, 1);
    auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(changes, 2);
}

// The ways text comes in besides a load, each as the window system delivers it.
enum class TWayIn { Key, InputMethod, Paste, Drop };

void Enter(QPlainTextEdit* edit, TWayIn way, const QString& text)
{
    switch (way) {
    case TWayIn::Key: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        break;
    }
    case TWayIn::InputMethod: {
        QInputMethodEvent composing(text, {});
        QApplication::sendEvent(edit, &composing);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
        break;
    }
    case TWayIn::Paste:
        QGuiApplication::clipboard()->setText(text);
        edit->paste();
        break;
    case TWayIn::Drop: {
        QMimeData data;
        data.setText(text);
        const QPointF at(edit->viewport()->rect().bottomRight());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &drop);
        break;
    }
    }
}

// A character the code page cannot hold becomes '?' at once, however it comes in: what is shown is what
// is saved. A character outside the Basic Multilingual Plane comes as a surrogate pair.
TEST(Memo, CharactersTheCodePageCannotHoldBecomeQuestionMarksAtOnce)
{
    const bool utf8 = TCodePage::System().IsUtf8();
    const struct {
        QString In;
        QString Shown; // outside UTF-8; in UTF-8 every character stays
    } characters[] = {
        {QStringLiteral("Ф"), QStringLiteral("Ф")},
        {QStringLiteral("中"), QStringLiteral("?")},
        {QString::fromUcs4(U"\U0001F600"), QStringLiteral("?")},
        {QString::fromUcs4(U"a\U0001D11Eb"), QStringLiteral("a?b")},
    };
    for (TWayIn way : {TWayIn::Key, TWayIn::InputMethod, TWayIn::Paste, TWayIn::Drop}) {
        for (const auto& c : characters) {
            SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", " << c.In.toStdString());
            TMemo memo(nullptr);
            auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
            Enter(edit, way, c.In);
            const QString shown = utf8 ? c.In : c.Shown;
            EXPECT_EQ(edit->toPlainText().toStdString(), shown.toStdString());
            EXPECT_EQ(memo.GetText(), EncodeAnsi(shown));
            EXPECT_EQ(DecodeAnsi(memo.GetText()), edit->toPlainText());
        }
    }
}

// Typing, an input method, a paste and a drop take nothing that would pass the capacity (in bytes of the
// code page, a line break two): a key is refused with a beep, a paste or a drop with the capacity's box.
TEST(Memo, NoWayInPassesTheCapacity)
{
    const struct {
        const char* Title;
        const char* Held;
        QString In;
        bool SelectAll;
        bool Taken;
        bool Utf8Only = false; // Ж is two bytes in UTF-8, one in the single-byte sets
    } cases[] = {
        {"up to the capacity", "123456", QStringLiteral("ab"), false, true},
        {"one byte over", "1234567", QStringLiteral("ab"), false, false},
        {"a break is two bytes", "1234567", QStringLiteral("\n"), false, false},
        {"a break at the capacity", "123456", QStringLiteral("\n"), false, true},
        {"over the selection it replaces", "12345678", QStringLiteral("abcdefgh"), true, true},
        {"longer than the selection", "1234567", QStringLiteral("abcdefghi"), true, false},
        {"letters of two bytes up to the capacity", "1234", QStringLiteral("ЖЖ"), false, true, true},
        {"letters of two bytes, one byte over", "12345", QStringLiteral("ЖЖ"), false, false, true},
    };
    for (TWayIn way : {TWayIn::Key, TWayIn::InputMethod, TWayIn::Paste, TWayIn::Drop}) {
        for (const auto& c : cases) {
            // A drop goes where it is dropped and replaces no selection.
            if ((c.SelectAll && way == TWayIn::Drop) || (c.Utf8Only && !TCodePage::System().IsUtf8()))
                continue;
            SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", " << c.Title);
            TMemo memo(nullptr);
            memo.SetMaxLength(8);
            ASSERT_TRUE(memo.SetTextBuf(c.Held));
            auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
            edit->moveCursor(QTextCursor::End);
            if (c.SelectAll)
                edit->selectAll();
            const bool drop = way == TWayIn::Paste || way == TWayIn::Drop;
            testsupport::TModalScript script;
            if (drop && !c.Taken)
                script.Box();
            const auto seen = script.Run([&] {
                if (way == TWayIn::Key && c.In == QStringLiteral("\n"))
                    QTest::keyClick(edit, Qt::Key_Return);
                else
                    Enter(edit, way, c.In);
            });
            std::string expected = c.SelectAll ? "" : c.Held;
            if (c.Taken)
                expected += c.In == QStringLiteral("\n") ? "\r\n" : c.In.toStdString();
            else if (way != TWayIn::InputMethod || !c.SelectAll)
                expected = c.Held; // a composition takes the place of the selection as it begins
            EXPECT_EQ(memo.GetText(), expected);
            for (const auto& box : seen)
                EXPECT_EQ(box.Text.toStdString(), "Text exceeds memo capacity.");
        }
    }
}

// At the real capacity of 256 MiB: what fills it exactly is pasted, one byte more is not.
TEST(Memo, PasteAtTheCapacity)
{
    TMemo memo(nullptr);
    const std::string line = std::string(4094, 'x') + "\r\n";
    std::string text;
    text.reserve(TMemo::MaxCapacity);
    while (text.size() + line.size() <= TMemo::MaxCapacity - 2)
        text += line;
    text.append(TMemo::MaxCapacity - 2 - text.size(), 'y');
    ASSERT_TRUE(memo.TakeTextBuf(std::move(text)));
    auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
    edit->moveCursor(QTextCursor::End);
    const auto seen = testsupport::TModalScript().Box().Run([&] {
        Enter(edit, TWayIn::Paste, QStringLiteral("ab"));
        Enter(edit, TWayIn::Paste, QStringLiteral("c"));
    });
    EXPECT_EQ(memo.GetTextLen(), TMemo::MaxCapacity);
    EXPECT_EQ(edit->document()->lastBlock().text().right(3).toStdString(), "yab");
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].Text.toStdString(), "Text exceeds memo capacity.");
}

// Long lines are shown in display-only blocks; the text stays byte for byte what it was given, in every
// shape around a cut.
std::string Repeat(std::string_view piece, std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

// Lone CR and LF made CR LF, as a load does.
std::string CrLf(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\r' || text[i] == '\n')
            out += "\r\n";
        else
            out += text[i];
    }
    return out;
}

TEST(Memo, LongLinesComeBackByteForByte)
{
    const struct {
        const char* Title;
        std::string Text;
    } shapes[] = {
        {"past the cut with spaces", Repeat("word ", 300000)},
        {"past the cut without spaces", Repeat("x", 300000)},
        {"exactly the cut size", Repeat("x", 65536) + "\r\n" + Repeat("y", 65537)},
        {"two-byte characters", Repeat("\xD0\x96", 300000)},
        {"combining marks", Repeat("e\xCC\x81\xCC\xA7", 300000)},
        {"surrogate pairs", Repeat("\xF0\x9F\x98\x80", 300000)},
        {"undecodable bytes", Repeat("\xFF\xC3(", 300000)},
        {"long lines between CR LF and lone breaks",
         Repeat("ab ", 200000) + "\r\n\r\n" + Repeat("c", 70000) + "\n" + Repeat("d", 140000) + "\r"},
        {"a 10 MB line", Repeat("Russian \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB7\xD0\xB0 ", 10 << 20)},
        {"a long line after many CR LF lines", Repeat("x\r\n", 70000) + Repeat("y", 140000) + "\r\nz"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.Title);
        const std::string expected = CrLf(shape.Text);
        TMemo memo(nullptr);
        ASSERT_TRUE(memo.SetTextBuf(shape.Text));
        auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
        EXPECT_GT(edit->blockCount(), 2) << "cut for display";
        EXPECT_TRUE(memo.GetText() == expected);
        EXPECT_EQ(memo.GetTextLen(), expected.size());
        EXPECT_TRUE(memo.HasText(expected));
        EXPECT_FALSE(memo.HasText(expected + "x"));
        std::string sliced;
        memo.ForEachTextSlice([&](std::string_view slice) { sliced += slice; });
        EXPECT_TRUE(sliced == expected);
        // Copied whole, it is the text without the cuts; pasted into another memo, what the code page holds
        // of it (an undecodable byte becomes '?').
        edit->selectAll();
        edit->copy();
        QString copied = DecodeAnsi(expected);
        copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == copied);
        // A screen reader reads the same text, unit for unit.
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(edit)->textInterface();
        EXPECT_EQ(reader->characterCount(), copied.size());
        EXPECT_TRUE(reader->text(0, -1) == copied);
        TMemo other(nullptr);
        static_cast<QPlainTextEdit*>(WidgetOf(&other))->paste();
        EXPECT_TRUE(other.GetText() == EncodeAnsi(FitToCodePage(DecodeAnsi(expected))));
        EXPECT_GT(static_cast<QPlainTextEdit*>(WidgetOf(&other))->blockCount(), 2) << "a paste is cut too";
    }
}

// A line that grows by pastes each shorter than a piece, at its end or in its middle, is still shown in
// pieces, so a key in it stays as quick as after a load; the text and undo know nothing of it.
TEST(Memo, ALineGrownByPastesStaysInPieces)
{
    const std::string piece = Repeat("paste ", 40000);
    const struct {
        const char* Title;
        bool AtEnd;
    } rows[] = {{"at the end", true}, {"in the middle", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Title);
        TMemo memo(nullptr);
        ASSERT_TRUE(memo.SetTextBuf("head tail"));
        auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(row.AtEnd ? 9 : 5);
        edit->setTextCursor(cursor);
        QGuiApplication::clipboard()->setText(QString::fromStdString(piece));
        constexpr int Pastes = 12;
        std::string pasted;
        for (int i = 0; i < Pastes; ++i) {
            edit->paste();
            pasted += piece;
        }
        const std::string expected = row.AtEnd ? "head tail" + pasted : "head " + pasted + "tail";
        EXPECT_TRUE(memo.GetText() == expected);
        int longest = 0;
        for (QTextBlock b = edit->document()->firstBlock(); b.isValid(); b = b.next())
            longest = std::max(longest, b.length() - 1);
        EXPECT_LE(longest, 2 * 65536) << "of " << expected.size() << " units";
        // A screen reader counts the text without the new cuts too, up to its last character.
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(edit)->textInterface();
        const int units = static_cast<int>(expected.size());
        EXPECT_EQ(text->characterCount(), units);
        EXPECT_EQ(text->text(units - 4, units).toStdString(), expected.substr(expected.size() - 4));
        // Each paste is one undo step with the cuts it made, whichever paste made them.
        for (int i = 0; i < Pastes; ++i)
            edit->undo();
        EXPECT_EQ(memo.GetText(), "head tail");
        for (int i = 0; i < Pastes; ++i)
            edit->redo();
        EXPECT_TRUE(memo.GetText() == expected);
    }
}

// Opens the edit area's context menu and triggers its action of that name.
void ContextMenuAction(QPlainTextEdit* edit, const QString& name)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->viewport()->mapToGlobal(at));
    QApplication::sendEvent(edit->viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    auto* action = menu->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name.toStdString();
    action->trigger();
    menu->close();
}

// Editing at a cut does what it does anywhere else in a line, from either side of the cut (the end of the
// block before it, the start of the block after it): the cut is no character.
TEST(Memo, EditingAtACutIsEditingInTheLine)
{
    std::string line;
    for (int i = 0; i < 70000; ++i)
        line += static_cast<char>('a' + i % 26);
    constexpr std::size_t Cut = 65536;
    const auto with = [&](std::size_t at, std::size_t removed, std::string_view inserted) {
        std::string t = line;
        return t.replace(at, removed, inserted);
    };
    // A line break put before the line, and a selection from the new line's start to past the cut.
    const auto breakBeforeAndSelectOverCut = [](QPlainTextEdit* e) {
        QTextCursor c = e->textCursor();
        c.setPosition(0);
        c.insertText(QStringLiteral("A\n"));
        c.setPosition(static_cast<int>(Cut) + 7, QTextCursor::KeepAnchor);
        e->setTextCursor(c);
    };
    const struct {
        const char* Title;
        std::function<void(QPlainTextEdit*)> Act;
        std::string Text;
        std::string Copied; // what the clipboard holds afterwards, where the row copies
    } rows[] = {
        {"Backspace", [](QPlainTextEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, with(Cut - 1, 1, ""),
         ""},
        {"Delete", [](QPlainTextEdit* e) { QTest::keyClick(e, Qt::Key_Delete); }, with(Cut, 1, ""), ""},
        {"typing", [](QPlainTextEdit* e) { QTest::keyClicks(e, "Z"); }, with(Cut, 0, "Z"), ""},
        {"Left, then typing",
         [](QPlainTextEdit* e) {
             QTest::keyClick(e, Qt::Key_Left);
             QTest::keyClicks(e, "Z");
         },
         with(Cut - 1, 0, "Z"), ""},
        {"Right, then typing",
         [](QPlainTextEdit* e) {
             QTest::keyClick(e, Qt::Key_Right);
             QTest::keyClicks(e, "Z");
         },
         with(Cut + 1, 0, "Z"), ""},
        {"Enter, then Backspace",
         [](QPlainTextEdit* e) {
             QTest::keyClick(e, Qt::Key_Return);
             QTest::keyClicks(e, "Z");
             QTest::keyClick(e, Qt::Key_Left);
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         with(Cut, 0, "Z"), ""},
        {"Enter", [](QPlainTextEdit* e) { QTest::keyClick(e, Qt::Key_Return); }, with(Cut, 0, "\r\n"), ""},
        {"a selection over the cut, copied",
         [](QPlainTextEdit* e) {
             QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
             e->copy();
         },
         line, line.substr(Cut - 2, 2)},
        {"a selection over the cut, cut out",
         [](QPlainTextEdit* e) {
             QTest::keyClick(e, Qt::Key_Left);
             QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
             e->cut();
         },
         with(Cut - 1, 2, ""), line.substr(Cut - 1, 2)},
        {"a selection from the line's start over the cut, typed over",
         [&](QPlainTextEdit* e) {
             breakBeforeAndSelectOverCut(e);
             QTest::keyClicks(e, "Z");
         },
         with(0, Cut + 4, "A\r\nZ"), ""},
        {"a selection from the line's start over the cut, deleted from the context menu",
         [&](QPlainTextEdit* e) {
             breakBeforeAndSelectOverCut(e);
             ContextMenuAction(e, QStringLiteral("edit-delete"));
         },
         with(0, Cut + 4, "A\r\n"), ""},
        {"a selection over the cut, cut out from the context menu",
         [](QPlainTextEdit* e) {
             QTest::keyClick(e, Qt::Key_Left);
             QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
             ContextMenuAction(e, QStringLiteral("edit-cut"));
         },
         with(Cut - 1, 2, ""), line.substr(Cut - 1, 2)},
        {"paste",
         [](QPlainTextEdit* e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("P\nQ"));
             e->paste();
         },
         with(Cut, 0, "P\r\nQ"), "P\nQ"},
        {"a selection over the cut deleted, undone and redone",
         [](QPlainTextEdit* e) {
             for (int i = 0; i < 4; ++i)
                 QTest::keyClick(e, Qt::Key_Left);
             for (int i = 0; i < 8; ++i)
                 QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e, Qt::Key_Delete);
             e->undo();
             e->redo();
             e->undo();
         },
         line, ""},
    };
    for (const auto& row : rows) {
        for (const bool blockStart : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.Title << (blockStart ? ", after the cut" : ", before it"));
            TMemo memo(nullptr);
            ASSERT_TRUE(memo.SetTextBuf(line));
            auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
            ASSERT_EQ(edit->blockCount(), 2);
            ASSERT_EQ(edit->document()->firstBlock().length(), static_cast<int>(Cut) + 1);
            QGuiApplication::clipboard()->clear();
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(static_cast<int>(Cut) + (blockStart ? 1 : 0));
            edit->setTextCursor(cursor);
            row.Act(edit);
            EXPECT_TRUE(memo.GetText() == row.Text)
                << memo.GetText().size() << " bytes, " << row.Text.size() << " expected";
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row.Copied);
        }
    }
}

// Assistive technology reads the text as it is, without the display cuts: its offsets, its lines, the
// caret, and what it puts in, on both sides of a cut.
TEST(Memo, AssistiveTechnologyReadsTheTextWithoutItsCuts)
{
    std::string line;
    for (int i = 0; i < 70000; ++i)
        line += static_cast<char>('a' + i % 26);
    constexpr int Cut = 65536 + 2; // the cut's offset in the text: after "A\n" and a piece of the line
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf("A\r\n" + line + "\r\nB"));
    auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
    ASSERT_EQ(edit->blockCount(), 4) << "cut for display";
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    EXPECT_TRUE(node->state().multiLine);
    // A reader says the role, "текст", itself: the name and the hint after it say something else.
    const QString name = node->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains(QStringLiteral("текст"), Qt::CaseInsensitive)) << name.toStdString();
    EXPECT_FALSE(node->text(QAccessible::Description).contains(name, Qt::CaseInsensitive));
    QAccessibleTextInterface* text = node->textInterface();
    ASSERT_NE(text, nullptr);
    {
        // Other edit areas come and go meanwhile, as in the tests of a run.
        std::vector<std::unique_ptr<TMemo>> others;
        others.reserve(100);
        for (int i = 0; i < 100; ++i)
            others.push_back(std::make_unique<TMemo>(nullptr));
    }
    const QString expected = QStringLiteral("A\n") + QString::fromStdString(line) + QStringLiteral("\nB");
    EXPECT_EQ(text->characterCount(), expected.size());
    EXPECT_TRUE(text->text(0, -1) == expected);
    EXPECT_EQ(text->text(Cut - 2, Cut + 2), expected.mid(Cut - 2, 4));

    const struct {
        QAccessible::TextBoundaryType Boundary;
        int Offset;
        int Start, End;
    } units[] = {
        {QAccessible::CharBoundary, Cut - 1, Cut - 1, Cut},
        {QAccessible::CharBoundary, Cut, Cut, Cut + 1},
        {QAccessible::ParagraphBoundary, 0, 0, 2},
        {QAccessible::ParagraphBoundary, Cut, 2, 70003},
        {QAccessible::ParagraphBoundary, 70003, 70003, 70004},
        {QAccessible::NoBoundary, Cut, 0, 70004},
    };
    for (const auto& unit : units) {
        SCOPED_TRACE(testing::Message() << "boundary " << unit.Boundary << " at " << unit.Offset);
        int start = -1;
        int end = -1;
        EXPECT_EQ(text->textAtOffset(unit.Offset, unit.Boundary, &start, &end),
                  expected.mid(unit.Start, unit.End - unit.Start));
        EXPECT_EQ(std::pair(start, end), std::pair(unit.Start, unit.End));
    }
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textBeforeOffset(Cut, QAccessible::CharBoundary, &start, &end), expected.mid(Cut - 1, 1));
    EXPECT_EQ(text->textAfterOffset(Cut - 1, QAccessible::CharBoundary, &start, &end), expected.mid(Cut, 1));
    EXPECT_EQ(std::pair(start, end), std::pair(Cut, Cut + 1));

    for (const int at : {Cut - 1, Cut, Cut + 1}) {
        text->setCursorPosition(at);
        EXPECT_EQ(text->cursorPosition(), at);
    }
    text->setSelection(0, Cut - 1, Cut + 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(Cut - 1, Cut + 1));

    // What it puts in goes in as a paste: at the text's offset, kept to the code page.
    node->editableTextInterface()->insertText(Cut, QStringLiteral("Z"));
    EXPECT_EQ(memo.GetText(), "A\r\n" + line.substr(0, Cut - 2) + "Z" + line.substr(Cut - 2) + "\r\nB");
    node->editableTextInterface()->deleteText(Cut, Cut + 1);
    EXPECT_EQ(memo.GetText(), "A\r\n" + line + "\r\nB");

    // Keys at and past the cut, and their undo, after lines that end in CR LF: the caret and every offset
    // after them stay the text's own.
    const std::string head = "A\r\nA\r\nA\r\n";
    const QString shown = QStringLiteral("A\nA\nA\n") + QString::fromStdString(line) + QStringLiteral("\nB");
    constexpr int At = 65536 + 6; // the cut, after the three lines and a piece of the long one
    const auto keys = [](Qt::Key key, bool undo = false) {
        return [key, undo](QPlainTextEdit* e) {
            if (key == Qt::Key_Z)
                QTest::keyClicks(e, "z");
            else
                QTest::keyClick(e, key);
            if (undo)
                e->undo();
        };
    };
    const struct {
        const char* Title;
        std::function<void(QPlainTextEdit*)> Act;
        const char* Inserted;
        int Caret, Removed, CaretAfter;
    } edits[] = {
        {"Left onto the cut", keys(Qt::Key_Left), "", At + 1, 0, At},
        {"Left over the cut", keys(Qt::Key_Left), "", At, 0, At - 1},
        {"Right onto the cut", keys(Qt::Key_Right), "", At - 1, 0, At},
        {"typing past the cut", keys(Qt::Key_Z), "z", At + 3, 0, At + 4},
        {"Delete past the cut", keys(Qt::Key_Delete), "", At + 3, 1, At + 3},
        {"Backspace past the cut", keys(Qt::Key_Backspace), "", At + 3, 1, At + 2},
        {"typing past the cut, undone", keys(Qt::Key_Z, true), "", At + 3, 0, At + 3},
        {"Delete past the cut, undone", keys(Qt::Key_Delete, true), "", At + 3, 0, At + 4},
    };
    for (const auto& row : edits) {
        SCOPED_TRACE(row.Title);
        TMemo fresh(nullptr);
        ASSERT_TRUE(fresh.SetTextBuf(head + line + "\r\nB"));
        auto* e = static_cast<QPlainTextEdit*>(WidgetOf(&fresh));
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(e)->textInterface();
        reader->setCursorPosition(row.Caret);
        row.Act(e);
        QString after = shown;
        const int at = row.Removed > 0 && row.CaretAfter < row.Caret ? row.CaretAfter : row.Caret;
        after.replace(at, row.Removed, QLatin1String(row.Inserted));
        EXPECT_EQ(reader->cursorPosition(), row.CaretAfter);
        EXPECT_EQ(reader->characterCount(), after.size());
        EXPECT_EQ(reader->text(At - 2, At + 6), after.mid(At - 2, 8));
        EXPECT_TRUE(reader->text(0, -1) == after);
        for (const int offset : {At - 1, At, At + 1, static_cast<int>(after.size()) - 1}) {
            EXPECT_EQ(reader->textAtOffset(offset, QAccessible::CharBoundary, &start, &end),
                      after.mid(offset, 1))
                << "at " << offset;
            EXPECT_EQ(std::pair(start, end), std::pair(offset, offset + 1)) << "at " << offset;
        }
    }
}

// A screen reader asks what the text looks like: the font shown and the colours, one run over all of it.
TEST(Memo, AssistiveTechnologyReadsTheTextsAttributes)
{
    QFont boldItalic(QStringLiteral("DejaVu Sans"));
    boldItalic.setPointSizeF(14);
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
    QFont light(QStringLiteral("DejaVu Serif"));
    light.setPixelSize(20);
    light.setWeight(QFont::Light);
    const struct {
        const char* Title;
        std::optional<QFont> Font;
        QColor Text, Base;
        const char *Weight, *Style;
    } rows[] = {
        {"as laid out", std::nullopt, Qt::black, Qt::white, "normal", "normal"},
        {"bold italic in points, coloured", boldItalic, QColor(10, 20, 30), QColor(250, 240, 230), "bold",
         "italic"},
        {"light in pixels", light, Qt::darkGreen, Qt::yellow, "300", "normal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Title);
        TMemo memo(nullptr);
        ASSERT_TRUE(memo.SetTextBuf("first line\r\nsecond"));
        auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
        if (row.Font)
            edit->setFont(*row.Font);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, row.Text);
        palette.setColor(QPalette::Base, row.Base);
        edit->setPalette(palette);
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(edit)->textInterface();
        int start = -1;
        int end = -1;
        const QString joined = text->attributes(12, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(0, 17));
        std::map<QString, QString> attributes;
        for (const QString& pair : joined.split(u';', Qt::SkipEmptyParts))
            attributes[pair.section(u':', 0, 0)] = pair.section(u':', 1);
        const QFontInfo shown(edit->font());
        const auto rgb = [](const QColor& c) {
            return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
        };
        EXPECT_EQ(attributes[QStringLiteral("font-family")], shown.family());
        EXPECT_EQ(attributes[QStringLiteral("font-size")].chopped(2).toDouble(), shown.pointSizeF());
        EXPECT_TRUE(attributes[QStringLiteral("font-size")].endsWith(QLatin1String("pt")));
        EXPECT_EQ(attributes[QStringLiteral("font-weight")], QLatin1String(row.Weight));
        EXPECT_EQ(attributes[QStringLiteral("font-style")], QLatin1String(row.Style));
        EXPECT_EQ(attributes[QStringLiteral("color")], rgb(row.Text));
        EXPECT_EQ(attributes[QStringLiteral("background-color")], rgb(row.Base));
    }
}

} // namespace

namespace {

// Guards the runs under another locale: they must really run in that code page.
TEST(CodePageOfTheRun, IsTheOneTheRunAskedFor)
{
    const char* expected = std::getenv("FAYLY_EXPECT_CODEPAGE");
    if (expected == nullptr)
        GTEST_SKIP() << "this run keeps the locale it was given";
    EXPECT_EQ(TCodePage::System().Name(), expected);
}

} // namespace

namespace {

// HasText answers GetText() == text without an encoded copy; its shortcuts on length must never say
// "different" for the equal text, nor "equal" for another one.
TEST(Memo, HasTextIsEqualityWithItsText)
{
    TMemo memo(nullptr);
    const std::string texts[] = {"",         "a",
                                 "a\r\nb",   "\xD0\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80",
                                 "\xFF\xFE", std::string(70000, 'x') + "\r\n" + std::string(70000, 'y')};
    for (const std::string& held : texts) {
        ASSERT_TRUE(memo.SetTextBuf(held));
        const std::string text = memo.GetText();
        EXPECT_TRUE(memo.HasText(text)) << text.size();
        for (const std::string& other : texts)
            EXPECT_EQ(memo.HasText(other), other == text) << text.size() << " against " << other.size();
        if (!text.empty()) {
            std::string changedLast = text;
            changedLast.back() = changedLast.back() == 'z' ? 'w' : 'z';
            EXPECT_FALSE(memo.HasText(changedLast));
            EXPECT_FALSE(memo.HasText(text + "z"));
            EXPECT_FALSE(memo.HasText(text.substr(0, text.size() - 1)));
        }
    }
}

TEST(Memo, TakeTextBufTakesTheTextOrLeavesItWithTheCallerWhenRefused)
{
    TMemo memo(nullptr);
    memo.SetMaxLength(4);
    std::string tooLong = "12345";
    EXPECT_FALSE(memo.TakeTextBuf(std::move(tooLong)));
    EXPECT_EQ(tooLong, "12345"); // NOLINT(bugprone-use-after-move): a refused text stays the caller's
    EXPECT_EQ(memo.GetText(), "");
    std::string fits = std::string("a\nb\0", 4);
    EXPECT_TRUE(memo.TakeTextBuf(std::move(fits)));
    EXPECT_EQ(memo.GetText(), std::string("a\r\nb\0", 5));
}

} // namespace
