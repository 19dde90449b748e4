/*
 * Drives the memo's Qt view for tests. The constructor finds the view behind a memo, and the other
 * methods go through that one pointer: reads take text, lines and rows from its model and row
 * layout, while edits mostly call the view directly. Paste and the context menu go through Qt
 * events instead, so the view's own event handling runs too.
 */
#include "tests/support/MemoDriver.h"

#include "platform/StdCtrls.h"
#include "platform/qt/MemoRows_p.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/Widgets_p.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

namespace testsupport {

// The cast gives null when the memo's widget is not a TMemoView; the other methods need a real
// view.
TMemoDriver::TMemoDriver(const TMemo* memo) : FView(dynamic_cast<TMemoView*>(WidgetOf(memo)))
{
    EXPECT_NE(FView, nullptr) << "the memo stands on no view";
}

QAbstractScrollArea* TMemoDriver::Widget() const
{
    return FView;
}

QWidget* TMemoDriver::Viewport() const
{
    return FView->viewport();
}

QString TMemoDriver::Text() const
{
    // Positions in the result are not the byte offsets Select takes: "a\r\nb" is 4 bytes but comes
    // back as 3 characters.
    return ShownText(FView->Model(), 0, FView->Model().Size())
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString TMemoDriver::LastLine() const
{
    const TTextModel& model = FView->Model();
    // Lines count from 0, so the last is LineCount() - 1.
    return ShownText(model, model.LineStart(model.LineCount() - 1), model.Size());
}

int TMemoDriver::LineCount() const
{
    return static_cast<int>(FView->Model().LineCount());
}

int TMemoDriver::RowsOfLine(int line) const
{
    return static_cast<int>(FView->Rows().RowCount(static_cast<std::size_t>(line)));
}

void TMemoDriver::Select(std::size_t anchor, std::size_t caret)
{
    FView->SetSelection(anchor, caret);
}

void TMemoDriver::MoveToEnd()
{
    FView->SetCaret(FView->Model().Size());
}

void TMemoDriver::SelectAll()
{
    FView->SelectAll();
}

std::size_t TMemoDriver::Caret() const
{
    return FView->Caret();
}

QRect TMemoDriver::CaretRect() const
{
    return FView->CaretRect(FView->Caret());
}

bool TMemoDriver::HasSelection() const
{
    return FView->HasSelection();
}

void TMemoDriver::Undo()
{
    FView->Undo();
}

void TMemoDriver::Redo()
{
    FView->Redo();
}

void TMemoDriver::Copy()
{
    FView->Copy();
}

void TMemoDriver::Cut()
{
    FView->Cut();
}

void TMemoDriver::Paste()
{
    // As the key, so that a refusal reaches the failure dispatch (and its box) as a user's paste does.
    QTest::keyClick(FView, Qt::Key_V, Qt::ControlModifier);
}

void TMemoDriver::ContextMenuAction(const QString& name)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Viewport()->mapToGlobal(at));
    // sendEvent returns once the event is handled, so the menu must already be the active popup by
    // then.
    QApplication::sendEvent(Viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* action = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == name)
            action = a;
    ASSERT_NE(action, nullptr) << name.toStdString();
    // trigger() runs the action without a click, so the menu does not close by itself.
    action->trigger();
    menu->close();
}

} // namespace testsupport
