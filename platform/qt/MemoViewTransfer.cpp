// What goes in and out of the view besides keys: the clipboard and the X primary selection, drag and drop,
// input methods' compositions, and the menu of the right button. What leaves carries the text's bytes in
// a type of fayly's own beside the text as shown, so a paste into fayly in the same code page gives back
// exactly the bytes that were copied, valid or not.
#include "platform/qt/MemoView_p.h"
#include "platform/qt/TextConversion_p.h"

#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>

namespace {

// How much of the line around the caret an input method is told of.
constexpr std::size_t SurroundingBytes = 1024;

// What a copy or a drag carries: the bytes, taken when it is made, and the text as shown, decoded only
// when a program asks for it (a selection of the whole of a big text is offered at once).
class TTextMime final : public QMimeData {
public:
    TTextMime(QByteArray raw, qsizetype bytesFrom, TCodePage cp)
        : FRaw(std::move(raw)), FBytesFrom(bytesFrom), FCodePage(std::move(cp))
    {
    }

    bool hasFormat(const QString& type) const override
    {
        return type == PlainText() || type == QLatin1String(TMemoView::MimeType) ||
               QMimeData::hasFormat(type);
    }
    QStringList formats() const override
    {
        return QStringList{PlainText(), QString::fromLatin1(TMemoView::MimeType)} + QMimeData::formats();
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override
    {
        if (type == QLatin1String(TMemoView::MimeType))
            return FRaw;
        if (type != PlainText())
            return QMimeData::retrieveData(type, preferred);
        if (!FText) {
            const std::string_view bytes(FRaw.constData() + FBytesFrom,
                                         static_cast<std::size_t>(FRaw.size() - FBytesFrom));
            FText = ShownText(bytes, FCodePage).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        if (preferred.id() == QMetaType::QByteArray)
            return FText->toUtf8();
        return *FText;
    }

private:
    static QString PlainText() { return QStringLiteral("text/plain"); }

    QByteArray FRaw; // the code page's name, a line feed, the bytes
    qsizetype FBytesFrom;
    TCodePage FCodePage;
    mutable std::optional<QString> FText;
};

} // namespace

QMimeData* TMemoView::CreateMimeData(std::size_t from, std::size_t to) const
{
    QByteArray raw = QByteArray::fromStdString(FModel.CodePage().Name());
    raw += '\n';
    const qsizetype bytesFrom = raw.size();
    raw.reserve(bytesFrom + static_cast<qsizetype>(to - from));
    FModel.ForEachSlice(from, to, [&](std::string_view slice) {
        raw.append(slice.data(), static_cast<qsizetype>(slice.size()));
    });
    return new TTextMime(std::move(raw), bytesFrom, FModel.CodePage());
}

std::string TMemoView::BytesOf(const QMimeData* mime) const
{
    if (mime == nullptr)
        return {};
    const TCodePage& cp = FModel.CodePage();
    QString text;
    bool decoded = false;
    if (mime->hasFormat(QString::fromLatin1(MimeType))) {
        const QByteArray raw = mime->data(QString::fromLatin1(MimeType));
        const qsizetype end = raw.indexOf('\n');
        if (end >= 0) {
            const std::string name = raw.left(end).toStdString();
            std::string bytes(raw.constData() + end + 1, static_cast<std::size_t>(raw.size() - end - 1));
            if (name == cp.Name())
                return bytes;
            try {
                text = DecodeAnsi(bytes, TCodePage::FromName(name));
                decoded = true;
            } catch (...) {
                decoded = false; // a code page this system does not know: the plain text stands
            }
        }
    }
    if (!decoded) {
        if (!mime->hasText())
            return {};
        text = mime->text();
    }
    text.remove(QChar(0));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return EncodeAnsi(FitToCodePage(text, cp), cp);
}

void TMemoView::Copy()
{
    if (HasSelection())
        QGuiApplication::clipboard()->setMimeData(CreateMimeData(SelectionStart(), SelectionEnd()));
}

void TMemoView::Cut()
{
    if (ReadOnly || !HasSelection())
        return;
    Copy();
    Insert({}, TTextModel::TEditKind::Other);
}

void TMemoView::Paste()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr || (!mime->hasText() && !mime->hasFormat(QString::fromLatin1(MimeType))))
        return;
    const std::string bytes = BytesOf(mime);
    if (Admits(bytes, SelectionStart(), SelectionEnd(), false))
        Insert(bytes, TTextModel::TEditKind::Other);
}

void TMemoView::UpdatePrimary()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && HasSelection())
        clipboard->setMimeData(CreateMimeData(SelectionStart(), SelectionEnd()), QClipboard::Selection);
}

void TMemoView::PastePrimary(QPoint at)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Selection);
    if (mime == nullptr)
        return;
    const std::string bytes = BytesOf(mime); // taken before the selection, its source, moves
    const std::size_t pos = PositionAt(at);
    if (!Admits(bytes, pos, pos, false))
        return;
    SetCaret(pos);
    Insert(bytes, TTextModel::TEditKind::Other);
}

QMenu* TMemoView::CreateContextMenu()
{
    auto* menu = new QMenu(this);
    auto add = [&](const QString& text, const QKeySequence& keys, bool enabled, auto&& run) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, this, run);
    };
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    const bool canPaste =
        clip != nullptr && (clip->hasText() || clip->hasFormat(QString::fromLatin1(MimeType)));
    add(QStringLiteral("Отменить"), QKeySequence(QStringLiteral("Ctrl+Z")), FModel.CanUndo(),
        [this] { Undo(); });
    add(QStringLiteral("Повторить"), QKeySequence(QStringLiteral("Ctrl+Y")), FModel.CanRedo(),
        [this] { Redo(); });
    menu->addSeparator();
    add(QStringLiteral("Вырезать"), QKeySequence(QStringLiteral("Ctrl+X")), HasSelection(),
        [this] { Cut(); });
    add(QStringLiteral("Копировать"), QKeySequence(QStringLiteral("Ctrl+C")), HasSelection(),
        [this] { Copy(); });
    add(QStringLiteral("Вставить"), QKeySequence(QStringLiteral("Ctrl+V")), canPaste, [this] { Paste(); });
    add(QStringLiteral("Удалить"), QKeySequence(QStringLiteral("Del")), HasSelection(),
        [this] { Delete(false, false); });
    menu->addSeparator();
    add(QStringLiteral("Выделить всё"), QKeySequence(QStringLiteral("Ctrl+A")), FModel.Size() > 0,
        [this] { SelectAll(); });
    return menu;
}

void TMemoView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TMemoView::inputMethodEvent(QInputMethodEvent* e)
{
    std::size_t from = SelectionStart();
    std::size_t to = SelectionEnd();
    if (e->replacementLength() != 0 || e->replacementStart() != 0) {
        // In characters from the caret.
        from = FCaret;
        for (int i = e->replacementStart(); i < 0; ++i)
            from = FModel.PrevChar(from);
        for (int i = 0; i < e->replacementStart(); ++i)
            from = FModel.NextChar(from);
        to = from;
        for (int i = 0; i < e->replacementLength(); ++i)
            to = FModel.NextChar(to);
    }
    QString commit = FitToCodePage(e->commitString(), FModel.CodePage());
    // A break committed is a line break (CR LF, two bytes against the capacity), as Enter puts it in;
    // other control characters are dropped.
    commit.removeIf([](QChar c) { return c.category() == QChar::Other_Control && c != u'\n' && c != u'\r'; });
    commit.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    commit.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if ((!commit.isEmpty() || from != to) && Admits(EncodeAnsi(commit, FModel.CodePage()), from, to, true)) {
        FModel.CloseStep();
        const std::size_t pos =
            FModel.Replace(from, to, EncodeAnsi(commit, FModel.CodePage()), TTextModel::TEditKind::Other);
        FCaret = FAnchor = pos;
    }
    FPreedit = e->preeditString();
    FPreeditCursor = static_cast<int>(FPreedit.size());
    for (const QInputMethodEvent::Attribute& attribute : e->attributes())
        if (attribute.type == QInputMethodEvent::Cursor)
            FPreeditCursor = std::clamp(attribute.start, 0, static_cast<int>(FPreedit.size()));
    EnsureVisible(FCaret);
    Invalidate();
    e->accept();
}

QVariant TMemoView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto* self = const_cast<TMemoView*>(this);
    const std::size_t line = FModel.LineOf(FCaret);
    const std::size_t lineStart = FModel.LineStart(line);
    const std::size_t lineEnd = FModel.LineEnd(line);
    auto around = [&] {
        const std::size_t from =
            FCaret - lineStart > SurroundingBytes ? FModel.CharStart(FCaret - SurroundingBytes) : lineStart;
        const std::size_t to =
            lineEnd - FCaret > SurroundingBytes ? FModel.CharStart(FCaret + SurroundingBytes) : lineEnd;
        return TShownSpan(FModel, from, to);
    };
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return self->CaretRect(FCaret).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return around().Text();
    case Qt::ImCursorPosition:
        return static_cast<int>(around().UnitAt(FCaret));
    case Qt::ImAnchorPosition: {
        const TShownSpan span = around();
        return static_cast<int>(span.UnitAt(std::clamp(FAnchor, span.From(), span.To())));
    }
    case Qt::ImCurrentSelection:
        return ShownText(FModel, SelectionStart(),
                         std::min(SelectionEnd(), SelectionStart() + SurroundingBytes));
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

QMimeData* TMemoView::CreateDragData()
{
    FDragFrom = SelectionStart();
    FDragTo = SelectionEnd();
    ++FDragSerial;
    QMimeData* mime = CreateMimeData(FDragFrom, FDragTo);
    mime->setData(QString::fromLatin1(DragMimeType), DragToken());
    return mime;
}

QByteArray TMemoView::DragToken() const
{
    return QByteArray::number(reinterpret_cast<quintptr>(this)) + ':' + QByteArray::number(FDragSerial);
}

bool TMemoView::IsOwnDrag(const QMimeData* mime) const
{
    return mime != nullptr && mime->data(QString::fromLatin1(DragMimeType)) == DragToken() &&
           SelectionStart() == FDragFrom && SelectionEnd() == FDragTo && FDragTo <= FModel.Size();
}

void TMemoView::StartDrag()
{
    auto* drag = new QDrag(this);
    drag->setMimeData(CreateDragData());
    FDropMoved = false;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved out to another program: the text leaves here, if it is still where it was.
    if (action == Qt::MoveAction && !FDropMoved && SelectionStart() == FDragFrom && SelectionEnd() == FDragTo)
        Insert({}, TTextModel::TEditKind::Other);
    ++FDragSerial; // the drag is over: its data no longer moves anything
}

void TMemoView::dragEnterEvent(QDragEnterEvent* e)
{
    const QMimeData* mime = e->mimeData();
    if (mime != nullptr && (mime->hasText() || mime->hasFormat(QString::fromLatin1(MimeType))))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TMemoView::dragMoveEvent(QDragMoveEvent* e)
{
    FDropAt = PositionAt(e->position().toPoint());
    const bool move = IsOwnDrag(e->mimeData()) && (e->modifiers() & Qt::ControlModifier) == 0;
    e->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
    viewport()->update();
}

void TMemoView::dragLeaveEvent(QDragLeaveEvent*)
{
    FDropAt = static_cast<std::size_t>(-1);
    viewport()->update();
}

void TMemoView::dropEvent(QDropEvent* e)
{
    FDropAt = static_cast<std::size_t>(-1);
    const std::size_t pos = PositionAt(e->position().toPoint());
    const std::string bytes = BytesOf(e->mimeData());
    const bool own = IsOwnDrag(e->mimeData());
    const bool move = own && (e->modifiers() & Qt::ControlModifier) == 0;
    if (own)
        ++FDragSerial; // dropped: the same data moves nothing again
    if (move && pos >= FDragFrom && pos <= FDragTo) {
        // Onto itself: nothing changes.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        FDropMoved = true;
        return;
    }
    // A move puts back what it takes away.
    if (!Admits(bytes, pos, pos + (move ? FDragTo - FDragFrom : 0), false)) {
        e->ignore();
        return;
    }
    FModel.CloseStep();
    std::size_t at = pos;
    std::size_t end = 0;
    if (move) {
        // One edit from the nearer end of the selection to the drop, the text between and the selection
        // changing places, so that one undo step takes the move back.
        const std::string moved = FModel.Text(FDragFrom, FDragTo);
        const bool after = pos > FDragTo;
        const std::string between = after ? FModel.Text(FDragTo, pos) : FModel.Text(pos, FDragFrom);
        const std::size_t from = std::min(pos, FDragFrom);
        FModel.Replace(from, std::max(pos, FDragTo), after ? between + moved : moved + between);
        at = after ? from + between.size() : from;
        end = at + moved.size();
    } else {
        end = FModel.Replace(pos, pos, bytes);
    }
    FDropMoved = move;
    SetSelection(at, end);
    Invalidate();
    e->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
    e->accept();
}
