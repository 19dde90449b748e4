#include "tests/support/MemoDriver.h"

#include "platform/StdCtrls.h"
#include "platform/qt/LongLines_p.h"
#include "platform/qt/MemoRows_p.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace testsupport {

namespace {

// The bytes a piece of a block gives, a character (or surrogate pair) at a time.
std::size_t CharBytes(const QString& text, qsizetype& i)
{
    const qsizetype step =
        i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    const std::size_t bytes = EncodedSize(QStringView(text).sliced(i, step), true);
    i += step;
    return bytes;
}

// The document position of a text offset. A block that continues a line (a cut for display) is no break;
// an offset at a cut gives the end of the block before it.
int DocumentPosition(const QPlainTextEdit* edit, std::size_t offset)
{
    std::size_t bytes = 0;
    for (QTextBlock b = edit->document()->firstBlock(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        for (qsizetype i = 0; i < text.size();) {
            if (bytes >= offset)
                return b.position() + static_cast<int>(i);
            bytes += CharBytes(text, i);
        }
        const QTextBlock next = b.next();
        if (bytes >= offset || !next.isValid())
            return b.position() + static_cast<int>(text.size());
        if (!ContinuesLine(next))
            bytes += 2;
    }
    return 0;
}

std::size_t TextOffset(const QPlainTextEdit* edit, int position)
{
    std::size_t bytes = 0;
    for (QTextBlock b = edit->document()->firstBlock(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        for (qsizetype i = 0; i < text.size() && b.position() + i < position;)
            bytes += CharBytes(text, i);
        const QTextBlock next = b.next();
        if (!next.isValid() || next.position() > position)
            return bytes;
        if (!ContinuesLine(next))
            bytes += 2;
    }
    return bytes;
}

// The stock widget's menu names its entries in English unless a translation is loaded; its entries' object
// names stay.
const char* StockActionName(const QString& name)
{
    static const std::pair<const char*, const char*> names[] = {
        {"Отменить", "edit-undo"},      {"Повторить", "edit-redo"}, {"Вырезать", "edit-cut"},
        {"Копировать", "edit-copy"},    {"Вставить", "edit-paste"}, {"Удалить", "edit-delete"},
        {"Выделить всё", "select-all"},
    };
    for (const auto& [russian, object] : names)
        if (name == QString::fromUtf8(russian))
            return object;
    return nullptr;
}

} // namespace

bool MemoOnView()
{
    const char* value = std::getenv("FAYLY_MEMO_VIEW");
    return value != nullptr && std::string_view(value) == "1";
}

TMemoDriver::TMemoDriver(const TMemo* memo)
    : FWidget(static_cast<QAbstractScrollArea*>(WidgetOf(memo))),
      FStock(dynamic_cast<QPlainTextEdit*>(FWidget)), FView(dynamic_cast<TMemoView*>(FWidget))
{
    EXPECT_TRUE((FStock != nullptr) != (FView != nullptr)) << "the memo stands on neither edit area";
}

QWidget* TMemoDriver::Viewport() const
{
    return FWidget->viewport();
}

QString TMemoDriver::Text() const
{
    if (FStock != nullptr)
        return FStock->toPlainText();
    return ShownText(FView->Model(), 0, FView->Model().Size())
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString TMemoDriver::LastLine() const
{
    if (FStock != nullptr)
        return FStock->document()->lastBlock().text();
    const TTextModel& model = FView->Model();
    return ShownText(model, model.LineStart(model.LineCount() - 1), model.Size());
}

int TMemoDriver::LineCount() const
{
    if (FStock != nullptr)
        return FStock->document()->blockCount();
    return static_cast<int>(FView->Model().LineCount());
}

int TMemoDriver::RowsOfLine(int line) const
{
    if (FStock != nullptr) {
        const QTextLayout* layout = FStock->document()->findBlockByNumber(line).layout();
        return layout != nullptr ? layout->lineCount() : 0;
    }
    return static_cast<int>(FView->Rows().RowCount(static_cast<std::size_t>(line)));
}

void TMemoDriver::Select(std::size_t anchor, std::size_t caret)
{
    if (FView != nullptr) {
        FView->SetSelection(anchor, caret);
        return;
    }
    QTextCursor cursor = FStock->textCursor();
    cursor.setPosition(DocumentPosition(FStock, anchor));
    cursor.setPosition(DocumentPosition(FStock, caret), QTextCursor::KeepAnchor);
    FStock->setTextCursor(cursor);
}

void TMemoDriver::MoveToEnd()
{
    if (FStock != nullptr)
        FStock->moveCursor(QTextCursor::End);
    else
        FView->SetCaret(FView->Model().Size());
}

void TMemoDriver::SelectAll()
{
    if (FStock != nullptr)
        FStock->selectAll();
    else
        FView->SelectAll();
}

std::size_t TMemoDriver::Caret() const
{
    if (FStock != nullptr)
        return TextOffset(FStock, FStock->textCursor().position());
    return FView->Caret();
}

bool TMemoDriver::HasSelection() const
{
    return FStock != nullptr ? FStock->textCursor().hasSelection() : FView->HasSelection();
}

void TMemoDriver::Undo()
{
    if (FStock != nullptr)
        FStock->undo();
    else
        FView->Undo();
}

void TMemoDriver::Redo()
{
    if (FStock != nullptr)
        FStock->redo();
    else
        FView->Redo();
}

void TMemoDriver::Copy()
{
    if (FStock != nullptr)
        FStock->copy();
    else
        FView->Copy();
}

void TMemoDriver::Cut()
{
    if (FStock != nullptr)
        FStock->cut();
    else
        FView->Cut();
}

void TMemoDriver::Paste()
{
    // The stock widget runs a paste called outside any event through the failure dispatch itself; the view
    // is given the key, so that a refusal reaches the dispatch (and its box) as a user's paste does.
    if (FStock != nullptr)
        FStock->paste();
    else
        QTest::keyClick(FView, Qt::Key_V, Qt::ControlModifier);
}

void TMemoDriver::ContextMenuAction(const QString& name)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Viewport()->mapToGlobal(at));
    QApplication::sendEvent(Viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* action = nullptr;
    for (QAction* a : menu->actions()) {
        const char* object = StockActionName(name);
        if (FStock != nullptr ? object != nullptr && a->objectName() == QLatin1String(object)
                              : a->text() == name)
            action = a;
    }
    ASSERT_NE(action, nullptr) << name.toStdString();
    action->trigger();
    menu->close();
}

} // namespace testsupport
