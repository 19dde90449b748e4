// What goes in and out of the view besides keys: the clipboard (the bytes kept beside the shown text),
// input methods' compositions, the menu of the right button, and drops, from outside and of the view's own
// selection.
#include "platform/qt/MemoView_p.h"
#include "tests/platform/MemoViewSupport.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>

namespace {

using namespace std::string_literals;
using memoview::Show;

const QString Mime = QString::fromLatin1(TMemoView::MimeType);

struct TCopyCase {
    const char* Name;
    const char* Charset;
    std::string Text;
    std::size_t From, To;
    QString Shown; // the clipboard's plain text
};

class MemoViewClipboard : public testing::TestWithParam<TCopyCase> {};

// A copy carries the bytes and the text as shown; pasted back in the same code page the bytes come back
// exactly, those that do not decode and NULs among them. Ctrl+Insert, Shift+Delete and Shift+Insert are
// copy, cut and paste too; Ctrl+X cuts.
TEST_P(MemoViewClipboard, CopyAndPasteKeepTheBytes)
{
    const TCopyCase& c = GetParam();
    const auto view = Show(c.Text, c.Charset);
    const std::string bytes = c.Text.substr(c.From, c.To - c.From);
    view->SetSelection(c.From, c.To);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), c.Shown);
    EXPECT_EQ(data->data(Mime).toStdString(), std::string(c.Charset) + "\n" + bytes);

    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->Model().Text(), c.Text + bytes);
    EXPECT_EQ(view->Caret(), c.Text.size() + bytes.size());

    QGuiApplication::clipboard()->clear();
    view->SetSelection(c.From, c.To);
    QTest::keyClick(view.get(), Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(view->Model().Text(), c.Text.substr(0, c.From) + c.Text.substr(c.To) + bytes);
    QTest::keyClick(view.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(view->Model().Text(), c.Text + bytes);

    QGuiApplication::clipboard()->clear();
    view->SetSelection(c.From, c.To);
    QTest::keyClick(view.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(view->Model().Text(), c.Text.substr(0, c.From) + c.Text.substr(c.To) + bytes);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(Mime).toStdString(),
              std::string(c.Charset) + "\n" + bytes);
}

INSTANTIATE_TEST_SUITE_P(Texts, MemoViewClipboard,
                         testing::Values(TCopyCase{"Utf8", "UTF-8", "a\xFF\0\xC3(b\r\nc\xD0\xA4"s, 1, 11,
                                                   QStringLiteral("\uFFFD\uFFFD\uFFFD(b\nc\u0424")},
                                         TCopyCase{"Cp1251", "CP1251", "x\x98\xD4\0y"s, 1, 4,
                                                   QStringLiteral("\uFFFD\u0424\uFFFD")},
                                         TCopyCase{"ShiftJis", "SHIFT_JIS", "a\x93\xFA\x80z", 1, 4,
                                                   QStringLiteral("\u65E5\uFFFD")}),
                         [](const testing::TestParamInfo<TCopyCase>& param) {
                             return std::string(param.param.Name);
                         });

// What comes from elsewhere is text made fit for the code page ('?' for what it lacks, a line separator a
// break, no NUL); fayly's own data of another code page is decoded from its bytes.
TEST(MemoViewClipboard, PastesOtherTextFittedToTheCodePage)
{
    const auto view = Show("", "CP1251");
    QGuiApplication::clipboard()->setText(QStringLiteral("中Ф\u2028x") + QChar(0) + QChar(0xDC98));
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->Model().Text(), "?\xD4\r\nx?");

    auto* data = new QMimeData;
    data->setData(Mime, QByteArray("UTF-8\n\xD0\xA4\xFF", 9));
    data->setText(QStringLiteral("wrong"));
    QGuiApplication::clipboard()->setMimeData(data);
    view->SelectAll();
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->Model().Text(), "\xD4?");
}

// The X primary selection: what is selected is offered, and the middle button pastes it where it clicks.
TEST(MemoViewClipboard, MiddleClickPastesThePrimarySelection)
{
    memoview::UseApplication();
    if (!QGuiApplication::clipboard()->supportsSelection()) {
        // The run on an X server (tests/CMakeLists.txt) asks for it.
        ASSERT_EQ(std::getenv("FAYLY_EXPECT_PRIMARY"), nullptr) << "no primary selection on this display";
        GTEST_SKIP() << "this platform has no primary selection";
    }
    const auto view = Show("one two");
    view->SetSelection(0, 3);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("one"));
    QTest::mouseClick(view->viewport(), Qt::MiddleButton, Qt::NoModifier, view->CaretRect(7).center());
    EXPECT_EQ(view->Model().Text(), "one twoone");
}

// A composition is drawn in place, underlined, and changes no byte; its commit goes in as typed text,
// made fit for the code page, in place of what it replaces.
TEST(MemoViewInputMethod, PreeditIsDrawnAndCommitGoesIn)
{
    const auto view = Show("ab", "CP1251");
    view->SetCaret(1);
    const QImage before = view->viewport()->grab().toImage();
    const int caretBefore = view->CaretRect(1).left();
    QInputMethodEvent composing(QStringLiteral("ni"), {{QInputMethodEvent::Cursor, 2, 1, {}}});
    QApplication::sendEvent(view.get(), &composing);
    EXPECT_EQ(view->Model().Text(), "ab");
    EXPECT_EQ(view->Preedit(), QStringLiteral("ni"));
    EXPECT_GT(view->CaretRect(1).left(), caretBefore) << "the caret after the composition";
    EXPECT_NE(view->viewport()->grab().toImage(), before);

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你Ф") + QChar(0xDC98));
    QApplication::sendEvent(view.get(), &commit);
    EXPECT_EQ(view->Model().Text(), "a?\xD4?b") << "an escape is no way to put a byte in";
    EXPECT_EQ(view->Caret(), 4U);
    EXPECT_TRUE(view->Preedit().isEmpty());

    QInputMethodEvent replace;
    replace.setCommitString(QStringLiteral("ж"), -1, 1);
    QApplication::sendEvent(view.get(), &replace);
    EXPECT_EQ(view->Model().Text(), "a?\xD4\xE6"
                                    "b");
    EXPECT_EQ(view->Caret(), 4U);
}

// An input method is told the caret's line as shown, the caret's and the anchor's places in it, and where
// the caret is drawn.
TEST(MemoViewInputMethod, AnswersItsQueries)
{
    const auto view = Show("first\r\n\xD0\xA4"
                           "a\xFF"
                           "bc");
    view->SetSelection(11, 9);
    EXPECT_EQ(view->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("\u0424a\uFFFDbc"));
    EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    EXPECT_EQ(view->inputMethodQuery(Qt::ImAnchorPosition).toInt(), 3);
    EXPECT_EQ(view->inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("a\uFFFD"));
    EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorRectangle).toRect(),
              view->CaretRect(9).translated(view->viewport()->pos()));
    EXPECT_TRUE(view->inputMethodQuery(Qt::ImEnabled).toBool());
}

// The right button's menu, in Russian, with each entry enabled only where it can act, and acting.
TEST(MemoViewMenu, OffersTheEditsThatCanBeMade)
{
    const auto view = Show("one two");
    QGuiApplication::clipboard()->clear();
    auto entries = [&] {
        std::unique_ptr<QMenu> menu(view->CreateContextMenu());
        std::vector<std::pair<QString, bool>> list;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                list.emplace_back(action->text(), action->isEnabled());
        return list;
    };
    using TEntries = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(entries(), (TEntries{{"Отменить", false},
                                   {"Повторить", false},
                                   {"Вырезать", false},
                                   {"Копировать", false},
                                   {"Вставить", false},
                                   {"Удалить", false},
                                   {"Выделить всё", true}}));
    view->SetSelection(0, 4);
    EXPECT_EQ(entries(), (TEntries{{"Отменить", false},
                                   {"Повторить", false},
                                   {"Вырезать", true},
                                   {"Копировать", true},
                                   {"Вставить", false},
                                   {"Удалить", true},
                                   {"Выделить всё", true}}));
    auto trigger = [&](const QString& text) {
        std::unique_ptr<QMenu> menu(view->CreateContextMenu());
        for (QAction* action : menu->actions())
            if (action->text() == text)
                action->trigger();
    };
    trigger(QStringLiteral("Вырезать"));
    EXPECT_EQ(view->Model().Text(), "two");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one "));
    EXPECT_EQ(entries().front(), (std::pair<QString, bool>{"Отменить", true}));
    EXPECT_TRUE(entries()[4].second) << "something to paste";
    trigger(QStringLiteral("Вставить"));
    EXPECT_EQ(view->Model().Text(), "one two");
    trigger(QStringLiteral("Выделить всё"));
    trigger(QStringLiteral("Удалить"));
    EXPECT_EQ(view->Model().Text(), "");
    trigger(QStringLiteral("Отменить"));
    EXPECT_EQ(view->Model().Text(), "one two");

    // The right button opens it where it was pressed.
    const QPoint at = view->viewport()->mapToGlobal(QPoint(5, 5));
    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(5, 5), at);
    QApplication::sendEvent(view->viewport(), &press);
    ASSERT_TRUE(testsupport::WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(popup->actions().size(), 9); // seven entries, two separators
    EXPECT_EQ(popup->pos(), at);
    popup->close();
}

void Drop(TMemoView& view, QMimeData* data, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// Text dropped from elsewhere goes in where it is dropped, fitted to the code page, and is selected;
// fayly's own data brings its bytes.
TEST(MemoViewDrop, PutsDroppedTextWhereItFalls)
{
    const auto view = Show("abcd", "CP1251");
    QMimeData text;
    text.setText(QStringLiteral("X中"));
    Drop(*view, &text, view->CaretRect(2).center());
    EXPECT_EQ(view->Model().Text(), "abX?cd");
    EXPECT_EQ(view->SelectionStart(), 2U);
    EXPECT_EQ(view->SelectionEnd(), 4U);
    QMimeData bytes;
    bytes.setData(Mime, QByteArray("CP1251\n\x98\0", 9));
    Drop(*view, &bytes, view->CaretRect(1).center());
    EXPECT_EQ(view->Model().Text(), "a\x98\0bX?cd"s);
}

// The selection dragged within the view moves, or is copied with Ctrl held; dropped onto itself it stays.
// (The offscreen platform runs no drag of its own: the view's drag data is dropped as a drag would.)
TEST(MemoViewDrop, DroppingTheOwnSelectionMovesItOrCopiesIt)
{
    struct {
        std::size_t At;
        Qt::KeyboardModifiers Modifiers;
        std::string Want;
        std::size_t From, To;
    } drops[] = {
        {13, Qt::NoModifier, "two threeone ", 9, 13},
        {13, Qt::ControlModifier, "one two threeone ", 13, 17},
        {2, Qt::NoModifier, "one two three", 0, 4},
        {8, Qt::NoModifier, "two one three", 4, 8},
    };
    for (const auto& d : drops) {
        SCOPED_TRACE(d.Want);
        const auto view = Show("one two three", "UTF-8", QSize(300, 100));
        view->SetSelection(0, 4);
        std::unique_ptr<QMimeData> data(view->CreateDragData());
        Drop(*view, data.get(), view->CaretRect(d.At).center() + QPoint(1, 0), d.Modifiers);
        EXPECT_EQ(view->Model().Text(), d.Want);
        EXPECT_EQ(view->SelectionStart(), d.From);
        EXPECT_EQ(view->SelectionEnd(), d.To);
        // Once dropped, the same data moves nothing again; each drop is one undo step.
        Drop(*view, data.get(), view->CaretRect(0).center());
        EXPECT_EQ(view->Model().Size(), d.Want.size() + 4);
        view->Undo();
        EXPECT_EQ(view->Model().Text(), d.Want);
        view->Undo();
        EXPECT_EQ(view->Model().Text(), "one two three");
    }
}

} // namespace
