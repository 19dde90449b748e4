// The view's text interface for assistive technology, over the map of MemoViewUnits_p.h, and its notices
// of changes, of the caret and of the selection, sent only while a reader listens.
#include "platform/qt/MemoViewAccessible_p.h"
#include "platform/qt/MemoViewUnits_p.h"
#include "platform/qt/MemoView_p.h"

#include <algorithm>
#include <utility>

#include <QAccessibleWidget>
#include <QColor>
#include <QFontInfo>
#include <QHash>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace {

// How far around an offset a word, a sentence or a character is looked for: a line of megabytes is not
// decoded whole for a word.
constexpr int Reach = 4096;
constexpr int CharReach = 16; // a character is looked for nearer

// Plain text: one run of the same attributes over all of it, the widget's font as shown and its colours,
// in the names and forms the platform bridges read ("name:value;").
QString PlainTextAttributes(const QWidget* widget)
{
    const QFontInfo font(widget->font());
    const int weight = font.weight();
    const QString weightName = weight == QFont::Normal ? QStringLiteral("normal")
                               : weight == QFont::Bold ? QStringLiteral("bold")
                                                       : QString::number(weight);
    const QString style = font.style() == QFont::StyleItalic    ? QStringLiteral("italic")
                          : font.style() == QFont::StyleOblique ? QStringLiteral("oblique")
                                                                : QStringLiteral("normal");
    const auto rgb = [](const QColor& c) {
        return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    const QPalette& palette = widget->palette();
    QString family = font.family();
    family.remove(QLatin1Char(';')).remove(QLatin1Char(':'));
    return QStringLiteral("font-family:%1;font-size:%2pt;font-weight:%3;font-style:%4;color:%5;"
                          "background-color:%6;text-align:left;")
        .arg(family, QString::number(font.pointSizeF(), 'g', 4), weightName, style,
             rgb(palette.color(QPalette::Active, QPalette::Text)),
             rgb(palette.color(QPalette::Active, QPalette::Base)));
}

std::function<void(QAccessibleEvent*)>& Sink()
{
    static std::function<void(QAccessibleEvent*)> sink;
    return sink;
}

bool Listening()
{
    return Sink() ? true : QAccessible::isActive();
}

void Send(QAccessibleEvent&& event)
{
    if (Sink())
        Sink()(&event);
    else
        QAccessible::updateAccessibility(&event);
}

// What a view keeps for assistive technology: the map, made when a reader asks, and what the last
// notices told.
class TViewText final : public QObject {
public:
    explicit TViewText(TMemoView* view);
    ~TViewText() override;
    TViewText(const TViewText&) = delete;
    TViewText& operator=(const TViewText&) = delete;

    TMemoView* View() const { return FView; }
    TTextUnits& Units() { return FUnits; }

    // The text shown between two character starts, breaks as '\n'.
    QString Shown(std::size_t from, std::size_t to) const;

private:
    void TextChanged(const TTextModel::TChange& change);
    void CaretChanged();

    TMemoView* FView;
    TTextUnits FUnits;
    std::size_t FToldCaret = 0;
    std::size_t FToldFrom = 0; // the selection last told
    std::size_t FToldTo = 0;
    bool FChanged = false;  // the text changed since the caret was told
    bool FChanging = false; // a change is being taken in: the view has yet to put its caret
    QTimer FLater;          // a look at the caret once the events of the moment are done
};

QHash<const QObject*, TViewText*>& Views()
{
    static QHash<const QObject*, TViewText*> views;
    return views;
}

TViewText::TViewText(TMemoView* view) : QObject(view), FView(view), FUnits(view->Model())
{
    Views().insert(view, this);
    view->OnTextChange = [this](const TTextModel::TChange& change) { TextChanged(change); };
    view->OnCaretChange = [this] { CaretChanged(); };
    FLater.setSingleShot(true);
    FLater.setInterval(0);
    QObject::connect(&FLater, &QTimer::timeout, this, [this] { CaretChanged(); });
}

TViewText::~TViewText()
{
    Views().remove(FView); // the view is gone by now: its hooks went with it
}

QString TViewText::Shown(std::size_t from, std::size_t to) const
{
    QString text = ShownText(FView->Model(), from, to);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void TViewText::TextChanged(const TTextModel::TChange& change)
{
    FChanged = true;
    if (!Listening()) {
        FUnits.Forget(); // nothing is kept for no one
        return;
    }
    FChanging = true;
    constexpr auto limit = static_cast<std::size_t>(NoticeLimit);
    TTextUnits::TChangeUnits units = FUnits.Changed(change);
    if (!units.Known) {
        // A reader came since the last change: what went is known only where nothing went, or where every
        // byte was a unit (a break two). The map is a walk of the whole text: a big text's waits for an edit
        // that needs it or for a reader's question, so that neither a load nor typing near the start pays
        // for it. A change too big to be told needs none: a unit stands for at most 4 bytes.
        units.Known = change.Removed == 0 || FView->Model().CodePage().IsSingleByte();
        units.Removed = change.Removed - change.RemovedBreaks;
        if (change.Removed > 4 * limit || change.Added > 4 * limit)
            return; // told by the caret alone
        if (!units.Known || FView->Model().Size() <= limit)
            FUnits.Units();
        if (!units.Known)
            return;
        units.At = FUnits.UnitNearStart(change.From);
        units.Added = FUnits.UnitNearStart(change.From + change.Added) - units.At;
        units.From = change.From;
        units.To = change.From + change.Added;
    }
    if (!units.Known || units.Removed > limit || units.Added > limit || units.Removed + units.Added == 0)
        return; // told by the caret alone
    const auto at = static_cast<int>(units.At);
    const QString added = units.Added > 0 ? Shown(units.From, units.To) : QString();
    // What went, as that many units: the model keeps no copy of it.
    const QString gone(static_cast<qsizetype>(units.Removed), QLatin1Char(' '));
    if (units.Removed == 0)
        Send(QAccessibleTextInsertEvent(FView, at, added));
    else if (added.isEmpty())
        Send(QAccessibleTextRemoveEvent(FView, at, gone));
    else
        Send(QAccessibleTextUpdateEvent(FView, at, gone, added));
}

void TViewText::CaretChanged()
{
    if (!Listening()) {
        // Nothing is told, and a reader that comes asks where things stand.
        FToldCaret = FView->Caret();
        FToldFrom = FView->SelectionStart();
        FToldTo = FView->SelectionEnd();
        FChanged = false;
        return;
    }
    if (std::exchange(FChanging, false)) {
        // The view tells it within the change, before the edit puts the caret: the edit tells it again
        // after, and a change made to the model alone is told once the events of the moment are done.
        if (!FLater.isActive())
            FLater.start();
        return;
    }
    const std::size_t caret = FView->Caret();
    const std::size_t from = FView->SelectionStart();
    const std::size_t to = FView->SelectionEnd();
    const bool selectionMoved = (from != FToldFrom || to != FToldTo) && (from != to || FToldFrom != FToldTo);
    const bool changed = std::exchange(FChanged, false);
    if (caret != FToldCaret || changed)
        Send(QAccessibleTextCursorEvent(FView, static_cast<int>(FUnits.UnitNearStart(caret))));
    if (selectionMoved || (changed && from != to))
        Send(QAccessibleTextSelectionEvent(FView, static_cast<int>(FUnits.UnitNearStart(from)),
                                           static_cast<int>(FUnits.UnitNearStart(to))));
    FToldCaret = caret;
    FToldFrom = from;
    FToldTo = to;
}

class TViewAccessible final : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    TViewAccessible(TMemoView* view, TViewText* text)
        : QAccessibleWidget(view, QAccessible::EditableText), FView(view), FText(text)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        s.editable = true;
        s.focusable = true;
        s.focused = FView->hasFocus();
        return s;
    }

    int characterCount() const override { return Units(); }

    using QAccessibleWidget::text; // the name and the description, beside the text's units
    QString text(int startOffset, int endOffset) const override
    {
        const int units = Units();
        if (endOffset < 0 || endOffset > units)
            endOffset = units;
        startOffset = std::clamp(startOffset, 0, endOffset);
        if (startOffset == endOffset)
            return {};
        const TTextUnits::TPlace from = Map().PlaceOf(static_cast<std::size_t>(startOffset));
        TTextUnits::TPlace to = Map().PlaceOf(static_cast<std::size_t>(endOffset));
        if (to.Unit < static_cast<std::size_t>(endOffset))
            to.Byte = FView->Model().NextChar(to.Byte); // the end falls inside a pair: the whole pair
        const QString shown = FText->Shown(from.Byte, to.Byte);
        return shown.mid(startOffset - static_cast<int>(from.Unit), endOffset - startOffset);
    }

    int cursorPosition() const override { return UnitOf(FView->Caret()); }
    void setCursorPosition(int position) override { Select(position, position); }

    int selectionCount() const override { return FView->HasSelection() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !FView->HasSelection())
            return;
        *startOffset = UnitOf(FView->SelectionStart());
        *endOffset = UnitOf(FView->SelectionEnd());
    }
    void addSelection(int startOffset, int endOffset) override { Select(startOffset, endOffset); }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            Select(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            FView->SetCaret(FView->Caret());
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        return Unit(Clamp(offset), boundaryType, startOffset, endOffset);
    }
    // The unit before and the unit after the one around offset: none before the first, none after the
    // last.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override
    {
        int from = 0;
        int to = 0;
        Unit(Clamp(offset), boundaryType, &from, &to);
        if (from == 0 || boundaryType == QAccessible::NoBoundary) {
            *startOffset = *endOffset = 0;
            return {};
        }
        return Unit(from - 1, boundaryType, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override
    {
        const int units = Units();
        offset = Clamp(offset);
        int from = 0;
        int to = 0;
        Unit(offset, boundaryType, &from, &to);
        if (to >= units || boundaryType == QAccessible::NoBoundary) {
            *startOffset = *endOffset = units;
            return {};
        }
        return Unit(std::max(to, offset + 1), boundaryType, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        const std::size_t at = ByteOf(Clamp(offset));
        QRect r = FView->CaretRect(at);
        if (r.isEmpty())
            return {}; // not in view
        const QRect next = FView->CaretRect(FView->Model().NextChar(at));
        if (next.top() == r.top() && next.left() > r.left())
            r.setRight(next.left() - 1);
        return {FView->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint at = FView->viewport()->mapFromGlobal(point);
        if (!FView->viewport()->rect().contains(at))
            return -1;
        return UnitOf(FView->PositionAt(at));
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The view scrolls to its caret; the caret goes to the substring's end and then its start, so that
        // as much of it shows as fits.
        Select(endIndex, endIndex);
        Select(startIndex, startIndex);
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        (void)offset;
        *startOffset = 0;
        *endOffset = Units();
        return PlainTextAttributes(FView);
    }

    // Text put in goes the way of a paste, so it keeps to the code page and to what the view asks of a
    // paste, and undo takes it back.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        Select(startOffset, endOffset);
        QMimeData pasted;
        pasted.setText(text);
        FView->Insert(FView->BytesOf(&pasted), TTextModel::TEditKind::Other);
    }

private:
    TTextUnits& Map() const { return FText->Units(); }
    int Units() const { return static_cast<int>(Map().Units()); }
    int Clamp(int offset) const { return std::clamp(offset, 0, Units()); }
    int UnitOf(std::size_t byte) const { return static_cast<int>(Map().UnitOf(byte)); }
    std::size_t ByteOf(int offset) const { return Map().PlaceOf(static_cast<std::size_t>(offset)).Byte; }

    void Select(int startOffset, int endOffset)
    {
        const std::size_t anchor = ByteOf(Clamp(startOffset));
        FView->SetSelection(anchor, ByteOf(Clamp(endOffset)));
    }

    // The unit of the given kind around offset. A line and a paragraph are a line of the text with its
    // break; characters, words and sentences are found in the line around offset.
    QString Unit(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                 int* endOffset) const
    {
        const TTextModel& model = FView->Model();
        const std::size_t byte = ByteOf(offset);
        const std::size_t line = model.LineOf(byte);
        const int lineStart = UnitOf(model.LineStart(line));
        const int contentEnd = UnitOf(model.LineEnd(line));
        const int lineEnd = line + 1 < model.LineCount() ? contentEnd + 1 : contentEnd;
        switch (boundaryType) {
        case QAccessible::NoBoundary:
            *startOffset = 0;
            *endOffset = Units();
            break;
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary:
            *startOffset = lineStart;
            *endOffset = lineEnd;
            break;
        case QAccessible::CharBoundary:
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary: {
            const auto [start, end] = Around(offset, boundaryType, lineStart, contentEnd, lineEnd);
            *startOffset = start;
            *endOffset = end;
            break;
        }
        }
        return text(*startOffset, *endOffset);
    }

    // A character, a word or a sentence around offset in its line, told as Qt's own edit areas tell them:
    // a word is a run of letters and digits or a run of signs; on spaces, the word before them in the
    // line; at a break, the run of letters before it; at a break or the text's end, the sentence before.
    std::pair<int, int> Around(int offset, QAccessible::TextBoundaryType type, int lineStart, int contentEnd,
                               int lineEnd) const
    {
        if (type == QAccessible::CharBoundary)
            return offset >= contentEnd ? std::pair(offset, lineEnd)
                                        : Found(offset, type, lineStart, contentEnd);
        if (offset >= contentEnd && type == QAccessible::SentenceBoundary)
            return contentEnd == lineStart ? std::pair(offset, offset)
                                           : Found(contentEnd - 1, type, lineStart, contentEnd);
        if (type != QAccessible::WordBoundary)
            return Found(offset, type, lineStart, contentEnd);
        const int from = std::max(lineStart, offset - Reach);
        const int to = std::min(contentEnd, offset + Reach);
        const QString window = text(from, to);
        enum TKind { Space, Sign, Letter };
        const auto kind = [&](qsizetype i) {
            const QChar c = window[i];
            if (c.isSpace())
                return Space;
            return (c.isPunct() && c.category() != QChar::Punctuation_Connector) || c.isSymbol() ? Sign
                                                                                                 : Letter;
        };
        auto at = static_cast<qsizetype>(offset - from);
        if (at >= window.size()) {
            if (at == 0 || kind(at - 1) != Letter)
                return {offset, offset};
        } else if (kind(at) == Space) {
            while (at > 0 && kind(at - 1) == Space)
                --at;
            if (at == 0)
                return {from, from}; // spaces that start the line: none, at its start
        } else {
            ++at; // the run that holds it
        }
        const TKind run = kind(at - 1);
        qsizetype start = at - 1;
        while (start > 0 && kind(start - 1) == run)
            --start;
        qsizetype end = at;
        while (end < window.size() && kind(end) == run)
            ++end;
        return {from + static_cast<int>(start), from + static_cast<int>(end)};
    }

    // A grapheme or a sentence that holds offset, by the Unicode rules, in the line around it.
    std::pair<int, int> Found(int offset, QAccessible::TextBoundaryType type, int lineStart,
                              int contentEnd) const
    {
        const int reach = type == QAccessible::CharBoundary ? CharReach : Reach;
        const int from = std::max(lineStart, offset - reach);
        const int to = std::min(contentEnd, offset + reach);
        const QString window = text(from, to);
        const auto at = static_cast<qsizetype>(offset - from);
        QTextBoundaryFinder finder(type == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
                                                                     : QTextBoundaryFinder::Sentence,
                                   window);
        finder.setPosition(at);
        const qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        finder.setPosition(at);
        const qsizetype end = finder.toNextBoundary();
        return {from + static_cast<int>(std::max<qsizetype>(0, start)),
                end < 0 ? to : from + static_cast<int>(end)};
    }

    TMemoView* FView;
    TViewText* FText;
};

QAccessibleInterface* ViewAccessible(const QString& className, QObject* object)
{
    // The view has no meta-object of its own: it is asked for as its base.
    if (className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    TViewText* text = Views().value(object);
    return text == nullptr ? nullptr : new TViewAccessible(text->View(), text);
}

} // namespace

void MakeViewAccessible(TMemoView* view)
{
    static const bool installed = (QAccessible::installFactory(ViewAccessible), true);
    (void)installed;
    new TViewText(view);
}

void SetViewNoticeSink(std::function<void(QAccessibleEvent*)> sink)
{
    Sink() = std::move(sink);
}
