// Long lines cut into blocks of the text document for display only: where the cuts go, the text without
// them, the map between the two kinds of position, and the repairs an edit across a cut needs.
#include "platform/qt/LongLines_p.h"

#include <algorithm>

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextDocument>

namespace {

constexpr int CutProperty = QTextFormat::UserProperty + 1;
// How far back from the cut size a space is looked for.
constexpr qsizetype SpaceSearch = 4096;
// How many combining marks a cut steps back over at most.
constexpr qsizetype MarkSearch = 64;

bool IsBreak(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == u'\x2029';
}

void SetMark(const QTextBlock& block, bool continues)
{
    QTextBlockFormat format = block.blockFormat();
    if (format.boolProperty(CutProperty) == continues)
        return;
    if (continues)
        format.setProperty(CutProperty, true);
    else
        format.clearProperty(CutProperty);
    QTextCursor(block).setBlockFormat(format);
}

// text with U+2029 put in before each cut point.
QString WithCuts(QStringView text, const std::vector<qsizetype>& cuts)
{
    QString shown(text.size() + static_cast<qsizetype>(cuts.size()), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(shown.data());
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        out = std::copy(text.utf16() + from, text.utf16() + cut, out);
        *out++ = u'\x2029';
        from = cut;
    }
    std::copy(text.utf16() + from, text.utf16() + text.size(), out);
    return shown;
}

// The positions of the separators that are cuts in [from, to) of the document, in order.
std::vector<int> CutSeparators(const QTextDocument* document, int from, int to)
{
    std::vector<int> separators;
    for (QTextBlock b = document->findBlock(from).next(); b.isValid() && b.position() <= to; b = b.next())
        if (b.position() - 1 >= from && ContinuesLine(b))
            separators.push_back(b.position() - 1);
    return separators;
}

// text less the units at the given positions (offsets into it, in order), in place.
void Remove(QString& text, const std::vector<int>& positions)
{
    if (positions.empty())
        return;
    auto* s = reinterpret_cast<char16_t*>(text.data());
    qsizetype to = positions.front();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const qsizetype end = i + 1 < positions.size() ? positions[i + 1] : text.size();
        to = std::copy(s + positions[i] + 1, s + end, s + to) - s;
    }
    text.resize(to);
}

} // namespace

bool ContinuesLine(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(CutProperty);
}

namespace {

// The cuts of the lines in [from, to) of s, where to ends a line.
void CutLines(const char16_t* s, qsizetype from, qsizetype to, std::vector<qsizetype>& cuts)
{
    qsizetype lineStart = from;
    for (qsizetype i = from; i <= to; ++i) {
        if (i < to && !IsBreak(s[i]))
            continue;
        for (qsizetype pos = lineStart; i - pos > CutSize;) {
            qsizetype cut = pos + CutSize;
            for (qsizetype k = cut - 1; k > cut - SpaceSearch; --k)
                if (s[k] == u' ') {
                    cut = k + 1;
                    break;
                }
            // Not inside a surrogate pair, nor (within reason) between a character and its marks.
            for (qsizetype back = 0; back < MarkSearch && cut > pos + 1 && QChar::isMark(s[cut]); ++back)
                --cut;
            if (cut > pos + 1 && QChar::isHighSurrogate(s[cut - 1]) && QChar::isLowSurrogate(s[cut]))
                --cut;
            cuts.push_back(cut);
            pos = cut;
        }
        lineStart = i + 1;
    }
}

} // namespace

std::vector<qsizetype> CutPoints(QStringView text)
{
    std::vector<qsizetype> cuts;
    // Lines are found by their LFs at the speed of a character search; only a stretch between two LFs
    // longer than a piece is looked at closely, for the other breaks in it.
    for (qsizetype from = 0; from < text.size();) {
        qsizetype lf = text.indexOf(u'\n', from);
        if (lf < 0)
            lf = text.size();
        if (lf - from > CutSize)
            CutLines(text.utf16(), from, lf, cuts);
        from = lf + 1;
    }
    return cuts;
}

QString LineText(const QTextDocument* document)
{
    QString raw = document->toRawText();
    Remove(raw, CutSeparators(document, 0, static_cast<int>(raw.size())));
    return raw;
}

QString SelectedLineText(const QTextCursor& cursor)
{
    QString text = cursor.selectedText();
    std::vector<int> cuts = CutSeparators(cursor.document(), cursor.selectionStart(), cursor.selectionEnd());
    for (int& cut : cuts)
        cut -= cursor.selectionStart();
    Remove(text, cuts);
    return text;
}

namespace {

// Cut points of a text as offsets of the document it becomes, where each CR LF is one break.
std::vector<qsizetype> DocumentOffsets(QStringView text, std::vector<qsizetype> cuts)
{
    qsizetype pairs = 0;
    qsizetype next = text.indexOf(u"\r\n");
    for (qsizetype& cut : cuts) {
        for (; next >= 0 && next < cut; next = text.indexOf(u"\r\n", next + 2))
            ++pairs;
        cut -= pairs;
    }
    return cuts;
}

} // namespace

bool SetLineText(QPlainTextEdit* edit, QString&& text, TCutMap& map)
{
    std::vector<qsizetype> cuts = CutPoints(text);
    if (cuts.empty()) {
        map.Set(cuts);
        edit->setPlainText(text);
        return false;
    }
    QString shown = WithCuts(text, cuts);
    cuts = DocumentOffsets(text, std::move(cuts));
    map.Set(cuts);
    text = QString();
    edit->setPlainText(shown);
    shown = QString();
    // One edit for all marks, so the layout is told once and lays nothing out now; the text did not change.
    const QSignalBlocker quiet(edit);
    const TMarkEdit marks;
    QTextDocument* document = edit->document();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (std::size_t i = 0; i < cuts.size(); ++i)
        SetMark(document->findBlock(static_cast<int>(cuts[i] + static_cast<qsizetype>(i) + 1)), true);
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    return true;
}

void TCutMap::Set(const std::vector<qsizetype>& cuts)
{
    // The i-th cut point is a unit of the text; in the document, i separators stand before it.
    FSeparators.resize(cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i)
        FSeparators[i] = static_cast<int>(cuts[i] + static_cast<qsizetype>(i));
}

std::pair<int, int> TCutMap::Update(const QTextDocument* document, int position, int removed, int added)
{
    std::vector<int> found;
    for (QTextBlock b = document->findBlock(position); b.isValid() && b.position() <= position + added;
         b = b.next())
        if (b.position() >= position && b.position() > 0 && ContinuesLine(b))
            found.push_back(b.position() - 1);
    return Update(position, removed, added, found);
}

std::pair<int, int> TCutMap::Update(int position, int removed, int added, const std::vector<int>& found)
{
    // The separator before the changed range belongs to the block that begins there, whose mark may have
    // changed with it.
    const auto first = std::lower_bound(FSeparators.begin(), FSeparators.end(), position - 1);
    const auto last = std::lower_bound(first, FSeparators.end(), position + removed);
    const int wasCut = static_cast<int>(std::count_if(first, last, [&](int s) { return s >= position; }));
    for (auto it = last; it != FSeparators.end(); ++it)
        *it += added - removed;
    const auto at = FSeparators.erase(first, last);
    FSeparators.insert(at, found.begin(), found.end());
    const int isCut =
        static_cast<int>(std::count_if(found.begin(), found.end(), [&](int s) { return s >= position; }));
    return {wasCut, isCut};
}

int TCutMap::ToText(int position) const
{
    return position - static_cast<int>(std::lower_bound(FSeparators.begin(), FSeparators.end(), position) -
                                       FSeparators.begin());
}

int TCutMap::ToDocument(int offset) const
{
    // The i-th cut stands before offset FSeparators[i] - i of the text, which never falls as i grows.
    std::size_t low = 0;
    std::size_t high = FSeparators.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (FSeparators[mid] - static_cast<int>(mid) <= offset)
            low = mid + 1;
        else
            high = mid;
    }
    return offset + static_cast<int>(low);
}

int TCutMap::CutsIn(int from, int to) const
{
    return static_cast<int>(std::lower_bound(FSeparators.begin(), FSeparators.end(), to) -
                            std::lower_bound(FSeparators.begin(), FSeparators.end(), from));
}

namespace {

// A block an insertion went into may have grown past a piece by what stood around it, or by pastes each
// shorter than one: it is cut again, and each new block marked as continuing the line. True when it was.
bool Recut(QTextDocument* document, int position)
{
    const QTextBlock block = document->findBlock(position);
    if (block.length() - 1 <= 2 * CutSize)
        return false;
    const std::vector<qsizetype> cuts = CutPoints(block.text());
    QTextCursor at(document);
    // From the last cut back, so the earlier ones' positions still hold.
    for (std::size_t i = cuts.size(); i-- > 0;) {
        at.setPosition(block.position() + static_cast<int>(cuts[i]));
        at.insertText(QString(QChar::ParagraphSeparator));
        SetMark(at.block(), true);
    }
    return !cuts.empty();
}

} // namespace

bool InsertLineText(QTextCursor& cursor, QString text)
{
    const QString paragraph(QChar::ParagraphSeparator);
    text.replace(QStringLiteral("\r\n"), paragraph);
    text.replace(QLatin1Char('\r'), paragraph);
    text.replace(QLatin1Char('\n'), paragraph);
    const std::vector<qsizetype> cuts = CutPoints(text);
    const QString shown = cuts.empty() ? text : WithCuts(text, cuts);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int start = cursor.position();
    const bool inherited = ContinuesLine(cursor.block());
    cursor.insertText(shown);
    // Every new block took the format of the block the text went into; each is marked by the separator
    // before it, a cut or a line break.
    if (inherited || !cuts.empty()) {
        QTextBlock block = cursor.document()->findBlock(start);
        std::size_t nextCut = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown[i] != QChar::ParagraphSeparator)
                continue;
            block = block.next();
            const bool isCut = nextCut < cuts.size() && i == cuts[nextCut] + static_cast<qsizetype>(nextCut);
            if (isCut)
                ++nextCut;
            SetMark(block, isCut);
        }
    }
    // The last block first, so the first one's position still holds.
    const bool oneBlock = cursor.document()->findBlock(start) == cursor.block();
    bool cut = Recut(cursor.document(), cursor.position());
    if (!oneBlock)
        cut = Recut(cursor.document(), start) || cut;
    cursor.endEditBlock();
    return !cuts.empty() || cut;
}

void MarkNewLine(QTextCursor cursor)
{
    if (!ContinuesLine(cursor.block()))
        return;
    const TMarkEdit marks;
    cursor.joinPreviousEditBlock();
    SetMark(cursor.block(), false);
    cursor.endEditBlock();
}

bool RemovalNeedsRepair(const QTextDocument* document, int from, int to)
{
    const QTextBlock first = document->findBlock(from);
    if (from >= to || first.position() != from || to < first.position() + first.length())
        return false;
    return ContinuesLine(document->findBlock(to)) != ContinuesLine(first);
}

void PrepareRemoval(QTextDocument* document, int from, int to)
{
    if (RemovalNeedsRepair(document, from, to))
        SetMark(document->findBlock(to), ContinuesLine(document->findBlock(from)));
}
