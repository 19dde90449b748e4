// The edit area as assistive technology reads it: the text without the display cuts of long lines, its
// offsets, the caret and what it puts in, and the text's attributes.
#include "platform/StdCtrls.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/MemoDriver.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// Assistive technology reads the text as it is, without the display cuts: its offsets, its lines, the
// caret, and what it puts in, on both sides of a cut.
TEST(Memo, AssistiveTechnologyReadsTheTextWithoutItsCuts)
{
    if (testsupport::MemoOnView())
        GTEST_SKIP() << "the stock widget's accessibility; the view's own has tests of its own";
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
    if (testsupport::MemoOnView())
        GTEST_SKIP() << "the stock widget's accessibility; the view's own has tests of its own";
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
