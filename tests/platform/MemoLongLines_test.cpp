// Long lines in the edit area: the text comes back byte for byte, a line grown by pastes keeps each paste
// one undo step, and editing in a long line is editing anywhere else. The stock widget cuts long lines for
// display; the checks of its cuts (and of its screen reader's text, which counts without them) run on it
// only, the rest on the memo's own view too. Where a line is cut is LongLines_test.cpp's.
#include "platform/StdCtrls.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/MemoDriver.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

namespace {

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
        testsupport::TMemoDriver edit(&memo);
        if (edit.Stock() != nullptr) {
            EXPECT_GT(edit.Stock()->blockCount(), 2) << "cut for display";
        }
        EXPECT_TRUE(memo.GetText() == expected);
        EXPECT_EQ(memo.GetTextLen(), expected.size());
        EXPECT_TRUE(memo.HasText(expected));
        EXPECT_FALSE(memo.HasText(expected + "x"));
        std::string sliced;
        memo.ForEachTextSlice([&](std::string_view slice) { sliced += slice; });
        EXPECT_TRUE(sliced == expected);
        // Copied whole, it is the text without the cuts; pasted into another memo, what the code page holds
        // of it (an undecodable byte becomes '?'). The view gives other programs an undecodable byte as the
        // replacement character, not as the escape no other program reads, and brings its bytes back into
        // a memo of the same code page.
        edit.SelectAll();
        edit.Copy();
        QString copied = DecodeAnsi(expected);
        copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QString given = copied;
        if (edit.View() != nullptr) {
            for (qsizetype i = 0; i < given.size(); ++i)
                if (given.at(i).isLowSurrogate() && (i == 0 || !given.at(i - 1).isHighSurrogate()))
                    given[i] = QChar::ReplacementCharacter;
        }
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == given);
        // A screen reader reads the same text, unit for unit (the stock widget's; the view's is its own).
        if (edit.Stock() != nullptr) {
            QAccessibleTextInterface* reader =
                QAccessible::queryAccessibleInterface(edit.Stock())->textInterface();
            EXPECT_EQ(reader->characterCount(), copied.size());
            EXPECT_TRUE(reader->text(0, -1) == copied);
        }
        TMemo other(nullptr);
        testsupport::TMemoDriver otherEdit(&other);
        otherEdit.Paste();
        EXPECT_TRUE(other.GetText() ==
                    (edit.View() != nullptr ? expected : EncodeAnsi(FitToCodePage(DecodeAnsi(expected)))));
        if (otherEdit.Stock() != nullptr) {
            EXPECT_GT(otherEdit.Stock()->blockCount(), 2) << "a paste is cut too";
        }
    }
}

// A line that grows by pastes each shorter than a piece, at its end or in its middle, is still shown in
// pieces by the stock widget, so a key in it stays as quick as after a load; the text and undo know nothing
// of it, on either edit area.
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
        testsupport::TMemoDriver edit(&memo);
        edit.SetCaret(row.AtEnd ? 9 : 5);
        QGuiApplication::clipboard()->setText(QString::fromStdString(piece));
        constexpr int Pastes = 12;
        std::string pasted;
        for (int i = 0; i < Pastes; ++i) {
            edit.Paste();
            pasted += piece;
        }
        const std::string expected = row.AtEnd ? "head tail" + pasted : "head " + pasted + "tail";
        EXPECT_TRUE(memo.GetText() == expected);
        if (QPlainTextEdit* stock = edit.Stock()) {
            int longest = 0;
            for (QTextBlock b = stock->document()->firstBlock(); b.isValid(); b = b.next())
                longest = std::max(longest, b.length() - 1);
            EXPECT_LE(longest, 2 * 65536) << "of " << expected.size() << " units";
            // A screen reader counts the text without the new cuts too, up to its last character.
            QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(stock)->textInterface();
            const int units = static_cast<int>(expected.size());
            EXPECT_EQ(text->characterCount(), units);
            EXPECT_EQ(text->text(units - 4, units).toStdString(), expected.substr(expected.size() - 4));
        }
        // Each paste is one undo step with the cuts it made, whichever paste made them.
        for (int i = 0; i < Pastes; ++i)
            edit.Undo();
        EXPECT_EQ(memo.GetText(), "head tail");
        for (int i = 0; i < Pastes; ++i)
            edit.Redo();
        EXPECT_TRUE(memo.GetText() == expected);
    }
}

// Editing at a cut does what it does anywhere else in a line, from either side of the cut (the end of the
// block before it, the start of the block after it): the cut is no character. The view has no cut: the
// same edits at the same offset.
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
    const auto breakBeforeAndSelectOverCut = [](testsupport::TMemoDriver& e) {
        e.SetCaret(0);
        QTest::keyClicks(e.Widget(), "A");
        QTest::keyClick(e.Widget(), Qt::Key_Return);
        e.Select(3, 3 + Cut + 4);
    };
    const struct {
        const char* Title;
        std::function<void(testsupport::TMemoDriver&)> Act;
        std::string Text;
        std::string Copied; // what the clipboard holds afterwards, where the row copies
    } rows[] = {
        {"Backspace", [](testsupport::TMemoDriver& e) { QTest::keyClick(e.Widget(), Qt::Key_Backspace); },
         with(Cut - 1, 1, ""), ""},
        {"Delete", [](testsupport::TMemoDriver& e) { QTest::keyClick(e.Widget(), Qt::Key_Delete); },
         with(Cut, 1, ""), ""},
        {"typing", [](testsupport::TMemoDriver& e) { QTest::keyClicks(e.Widget(), "Z"); }, with(Cut, 0, "Z"),
         ""},
        {"Left, then typing",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClicks(e.Widget(), "Z");
         },
         with(Cut - 1, 0, "Z"), ""},
        {"Right, then typing",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Right);
             QTest::keyClicks(e.Widget(), "Z");
         },
         with(Cut + 1, 0, "Z"), ""},
        {"Enter, then Backspace",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Return);
             QTest::keyClicks(e.Widget(), "Z");
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClick(e.Widget(), Qt::Key_Backspace);
         },
         with(Cut, 0, "Z"), ""},
        {"Enter", [](testsupport::TMemoDriver& e) { QTest::keyClick(e.Widget(), Qt::Key_Return); },
         with(Cut, 0, "\r\n"), ""},
        {"a selection over the cut, copied",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(e.Widget(), Qt::Key_Left, Qt::ShiftModifier);
             e.Copy();
         },
         line, line.substr(Cut - 2, 2)},
        {"a selection over the cut, cut out",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             e.Cut();
         },
         with(Cut - 1, 2, ""), line.substr(Cut - 1, 2)},
        {"a selection from the line's start over the cut, typed over",
         [&](testsupport::TMemoDriver& e) {
             breakBeforeAndSelectOverCut(e);
             QTest::keyClicks(e.Widget(), "Z");
         },
         with(0, Cut + 4, "A\r\nZ"), ""},
        {"a selection from the line's start over the cut, deleted from the context menu",
         [&](testsupport::TMemoDriver& e) {
             breakBeforeAndSelectOverCut(e);
             e.ContextMenuAction(QStringLiteral("Удалить"));
         },
         with(0, Cut + 4, "A\r\n"), ""},
        {"a selection over the cut, cut out from the context menu",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             e.ContextMenuAction(QStringLiteral("Вырезать"));
         },
         with(Cut - 1, 2, ""), line.substr(Cut - 1, 2)},
        {"paste",
         [](testsupport::TMemoDriver& e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("P\nQ"));
             e.Paste();
         },
         with(Cut, 0, "P\r\nQ"), "P\nQ"},
        {"a selection over the cut deleted, undone and redone",
         [](testsupport::TMemoDriver& e) {
             for (int i = 0; i < 4; ++i)
                 QTest::keyClick(e.Widget(), Qt::Key_Left);
             for (int i = 0; i < 8; ++i)
                 QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e.Widget(), Qt::Key_Delete);
             e.Undo();
             e.Redo();
             e.Undo();
         },
         line, ""},
    };
    for (const auto& row : rows) {
        for (const bool blockStart : {false, true}) {
            if (blockStart && testsupport::MemoOnView())
                continue; // the start of the block after a cut is the stock widget's alone
            SCOPED_TRACE(testing::Message() << row.Title << (blockStart ? ", after the cut" : ", before it"));
            TMemo memo(nullptr);
            ASSERT_TRUE(memo.SetTextBuf(line));
            testsupport::TMemoDriver edit(&memo);
            QGuiApplication::clipboard()->clear();
            if (QPlainTextEdit* stock = edit.Stock()) {
                ASSERT_EQ(stock->blockCount(), 2);
                ASSERT_EQ(stock->document()->firstBlock().length(), static_cast<int>(Cut) + 1);
                QTextCursor cursor = stock->textCursor();
                cursor.setPosition(static_cast<int>(Cut) + (blockStart ? 1 : 0));
                stock->setTextCursor(cursor);
            } else {
                edit.SetCaret(Cut);
            }
            row.Act(edit);
            EXPECT_TRUE(memo.GetText() == row.Text)
                << memo.GetText().size() << " bytes, " << row.Text.size() << " expected";
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row.Copied);
        }
    }
}

} // namespace
