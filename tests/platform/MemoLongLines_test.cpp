// Long lines in the edit area: the text comes back byte for byte, a line grown by pastes keeps each paste
// one undo step, and editing in a long line is editing anywhere else.
#include "platform/StdCtrls.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/MemoDriver.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace {

// Appends whole copies of the piece until the text holds at least the asked number of bytes, so a
// multi-byte character is not split and the result may run past the request: "x\r\n" asked for
// 70000 gives 23334 copies, 70002 bytes. The piece must not be empty, or the loop would not end
// while bytes is above zero.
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
        // The CR of a pair is dropped here and its LF then writes both characters, so a pair is
        // not doubled: "a\r\nb\r" becomes "a\r\nb\r\n". The bound check lets a CR at the very end
        // count as a lone one.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\r' || text[i] == '\n')
            out += "\r\n";
        else
            out += text[i];
    }
    return out;
}

// The text stays byte for byte what it was given, in every shape a long line takes.
TEST(Memo, LongLinesComeBackByteForByte)
{
    // Sizes are chosen around 65536, where the accessibility test finds the display cut in a line
    // without spaces. With combining marks a group is three UTF-16 units, so 21845 groups end at
    // 65535 and the plain cut size would fall between an "e" and its marks. In UTF-8, FF is not
    // valid at all and C3 lacks its continuation byte before "(".
    const struct {
        const char* Title;
        std::string Text;
    } shapes[] = {
        {"with spaces", Repeat("word ", 300000)},
        {"without spaces", Repeat("x", 300000)},
        {"two lines about 64 Ki", Repeat("x", 65536) + "\r\n" + Repeat("y", 65537)},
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
        // Breaks are normalised before comparing, since the row with a lone LF and a final CR
        // comes back with CR LF for both.
        const std::string expected = CrLf(shape.Text);
        TMemo memo(nullptr);
        ASSERT_TRUE(memo.SetTextBuf(shape.Text));
        testsupport::TMemoDriver edit(&memo);
        // Compared as a bool, so that a failure does not print megabytes of text.
        EXPECT_TRUE(memo.GetText() == expected);
        EXPECT_EQ(memo.GetTextLen(), expected.size());
        EXPECT_TRUE(memo.HasText(expected));
        // One byte more must not match, which catches a comparison that stops at the end of the
        // memo's text.
        EXPECT_FALSE(memo.HasText(expected + "x"));
        // Where the slices are divided is left open; joined in the order given they must make the
        // whole text.
        std::string sliced;
        memo.ForEachTextSlice([&](std::string_view slice) { sliced += slice; });
        EXPECT_TRUE(sliced == expected);
        // Copied whole, it gives other programs an undecodable byte as the replacement character, not as
        // the escape no other program reads, and brings its bytes back into a memo of the same code page.
        edit.SelectAll();
        edit.Copy();
        // Builds the expected clipboard text from the same bytes: decoded, with LF for CR LF, and
        // with a low surrogate that has no high one before it replaced. The low half of a real
        // pair, as in the emoji row, is kept.
        QString copied = DecodeAnsi(expected);
        copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (qsizetype i = 0; i < copied.size(); ++i)
            if (copied.at(i).isLowSurrogate() && (i == 0 || !copied.at(i - 1).isHighSurrogate()))
                copied[i] = QChar::ReplacementCharacter;
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == copied);
        // Where bytes were replaced in the clipboard's plain text, that text alone could not
        // restore them, so this paste checks that the copy carries them too.
        TMemo other(nullptr);
        testsupport::TMemoDriver otherEdit(&other);
        otherEdit.Paste();
        EXPECT_TRUE(other.GetText() == expected);
    }
}

// A line that grows by pastes, at its end or in its middle, takes each paste back as one undo step.
TEST(Memo, ALineGrownByPastesUndoesAPasteAtATime)
{
    // 6667 copies of six bytes, 40002 in all, so the second paste already takes the line past
    // 65536.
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
        // "head tail" has nine characters, so 9 is its end and 5 is just before "tail".
        edit.SetCaret(row.AtEnd ? 9 : 5);
        QGuiApplication::clipboard()->setText(QString::fromStdString(piece));
        constexpr int Pastes = 12;
        std::string pasted;
        // The caret is not set again: it has to stay behind the pasted text for the pieces to
        // follow one another before "tail".
        for (int i = 0; i < Pastes; ++i) {
            edit.Paste();
            pasted += piece;
        }
        const std::string expected = row.AtEnd ? "head tail" + pasted : "head " + pasted + "tail";
        EXPECT_TRUE(memo.GetText() == expected);
        // Each paste is one undo step.
        for (int i = 0; i < Pastes; ++i)
            edit.Undo();
        // A paste split into several undo steps would leave some of its text here after twelve
        // undos.
        EXPECT_EQ(memo.GetText(), "head tail");
        for (int i = 0; i < Pastes; ++i)
            edit.Redo();
        EXPECT_TRUE(memo.GetText() == expected);
    }
}

// Editing deep in a long line, past 64 Ki of it, does what it does anywhere else in a line.
TEST(Memo, EditingInALongLineIsEditingAnywhere)
{
    // Neighbouring letters differ, so an edit one place off changes the result. 65536 is 16 more
    // than a multiple of 26, which puts "q" at At and "p" before it: Backspace takes "p", Delete
    // takes "q".
    std::string line;
    for (int i = 0; i < 70000; ++i)
        line += static_cast<char>('a' + i % 26);
    constexpr std::size_t At = 65536;
    // Edits a copy of the line, leaving the original for the other rows. The text is ASCII, so
    // byte offsets and character positions agree.
    const auto with = [&](std::size_t at, std::size_t removed, std::string_view inserted) {
        std::string t = line;
        return t.replace(at, removed, inserted);
    };
    // A line break put before the line, and a selection from the new line's start to past the caret.
    const auto breakBeforeAndSelectOver = [](testsupport::TMemoDriver& e) {
        e.SetCaret(0);
        QTest::keyClicks(e.Widget(), "A");
        QTest::keyClick(e.Widget(), Qt::Key_Return);
        // The break counts as two positions, so the old line starts at 3, after "A", CR and LF.
        // The selection covers its first At + 4 characters.
        e.Select(3, 3 + At + 4);
    };
    const struct {
        const char* Title;
        std::function<void(testsupport::TMemoDriver&)> Act;
        std::string Text;
        std::string Copied; // what the clipboard holds afterwards, where the row copies
    } rows[] = {
        {"Backspace", [](testsupport::TMemoDriver& e) { QTest::keyClick(e.Widget(), Qt::Key_Backspace); },
         with(At - 1, 1, ""), ""},
        {"Delete", [](testsupport::TMemoDriver& e) { QTest::keyClick(e.Widget(), Qt::Key_Delete); },
         with(At, 1, ""), ""},
        {"typing", [](testsupport::TMemoDriver& e) { QTest::keyClicks(e.Widget(), "Z"); }, with(At, 0, "Z"),
         ""},
        {"Left, then typing",
         [](testsupport::TMemoDriver& e) {
             // One Left must pass one character, with no extra stop at the display cut.
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClicks(e.Widget(), "Z");
         },
         with(At - 1, 0, "Z"), ""},
        {"Right, then typing",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Right);
             QTest::keyClicks(e.Widget(), "Z");
         },
         with(At + 1, 0, "Z"), ""},
        {"Enter, then Backspace",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Return);
             QTest::keyClicks(e.Widget(), "Z");
             // Left goes back before the "Z", to the start of the new line, so Backspace removes
             // the break and leaves the "Z" at At.
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClick(e.Widget(), Qt::Key_Backspace);
         },
         with(At, 0, "Z"), ""},
        {"Enter", [](testsupport::TMemoDriver& e) { QTest::keyClick(e.Widget(), Qt::Key_Return); },
         with(At, 0, "\r\n"), ""},
        {"a selection over the caret, copied",
         [](testsupport::TMemoDriver& e) {
             // Selects backwards from the caret, "op".
             QTest::keyClick(e.Widget(), Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(e.Widget(), Qt::Key_Left, Qt::ShiftModifier);
             e.Copy();
         },
         line, line.substr(At - 2, 2)},
        {"a selection over the caret, cut out",
         [](testsupport::TMemoDriver& e) {
             // Starts one before the caret and selects two characters, "pq", one on either side of
             // At.
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             e.Cut();
         },
         with(At - 1, 2, ""), line.substr(At - 1, 2)},
        {"a selection from the line's start over the caret, typed over",
         [&](testsupport::TMemoDriver& e) {
             breakBeforeAndSelectOver(e);
             QTest::keyClicks(e.Widget(), "Z");
         },
         with(0, At + 4, "A\r\nZ"), ""},
        {"a selection from the line's start over the caret, deleted from the context menu",
         [&](testsupport::TMemoDriver& e) {
             breakBeforeAndSelectOver(e);
             e.ContextMenuAction(QStringLiteral("Удалить"));
         },
         with(0, At + 4, "A\r\n"), ""},
        {"a selection over the caret, cut out from the context menu",
         [](testsupport::TMemoDriver& e) {
             QTest::keyClick(e.Widget(), Qt::Key_Left);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(e.Widget(), Qt::Key_Right, Qt::ShiftModifier);
             e.ContextMenuAction(QStringLiteral("Вырезать"));
         },
         with(At - 1, 2, ""), line.substr(At - 1, 2)},
        {"paste",
         [](testsupport::TMemoDriver& e) {
             // The clipboard keeps its LF, while the memo's text gets CR LF for it.
             QGuiApplication::clipboard()->setText(QStringLiteral("P\nQ"));
             e.Paste();
         },
         with(At, 0, "P\r\nQ"), "P\nQ"},
        {"a selection over the caret deleted, undone and redone",
         [](testsupport::TMemoDriver& e) {
             // Four back and eight forward select from At - 4 to At + 4, "mnopqrst". The last undo
             // has to restore them after a redo as well.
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
        SCOPED_TRACE(row.Title);
        TMemo memo(nullptr);
        ASSERT_TRUE(memo.SetTextBuf(line));
        testsupport::TMemoDriver edit(&memo);
        // The clipboard is shared by the whole run, so without this a row that copies nothing
        // would find the text of an earlier one.
        QGuiApplication::clipboard()->clear();
        // The rows' actions and expected texts count from this caret.
        edit.SetCaret(At);
        row.Act(edit);
        // Sizes are reported in place of the 70000 characters, and show whether text was lost or
        // added.
        EXPECT_TRUE(memo.GetText() == row.Text)
            << memo.GetText().size() << " bytes, " << row.Text.size() << " expected";
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row.Copied);
    }
}

} // namespace
