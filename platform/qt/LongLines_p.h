#pragma once
// Private to the Qt backend: long lines shown as several blocks of the text document.
//
// The document lays out a block whole on every change, so a line of millions of characters would make
// each key take a second and could pass what the layout can measure. A line longer than CutSize units is
// therefore cut into blocks at load and paste, after a space where there is one near. The cuts are for
// display only and never part of the text: a block that continues the line of the block before it
// carries CutProperty in its block format. Qt keeps the first block's format when two blocks merge and
// brings formats back on undo, so only blocks that an edit makes need their mark set or cleared.

#include <utility>
#include <vector>

#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>

class QPlainTextEdit;
class QTextDocument;
class TCutMap;

constexpr qsizetype CutSize = qsizetype{1} << 16;

// True when the block continues the line of the block before it.
bool ContinuesLine(const QTextBlock& block);

// Where text (breaks as CR, LF or U+2029) is cut for display: each offset is the unit a new block
// begins with, in order. Never inside a surrogate pair or before a combining mark.
std::vector<qsizetype> CutPoints(QStringView text);

// The document's raw text without its cuts: U+2029 at each line break, as toRawText gives it.
QString LineText(const QTextDocument* document);
// The selection's text in the same form.
QString SelectedLineText(const QTextCursor& cursor);

// Replaces the edit's text (breaks of any kind) with cuts in its long lines, as its setPlainText does,
// and sets map to them; false when it has none. The text is released once the cut copy of it is made, so a
// long text is never held twice beside the document's own.
bool SetLineText(QPlainTextEdit* edit, QString&& text, TCutMap& map);

// Where the cuts are: the document positions of the block separators that are cuts, kept up to date from
// the document's changes, and the offsets of the text without them.
class TCutMap {
public:
    // The cuts of a text just set, as CutPoints gave them but counted in the document, each CR LF one break.
    void Set(const std::vector<qsizetype>& cuts);
    // After the document changed: the number of cuts there were in the removed range and are in the
    // added one.
    std::pair<int, int> Update(const QTextDocument* document, int position, int removed, int added);
    // The same, given the separators that are cuts from position - 1 to position + added in the changed
    // document (the one before the range among them, where its block continues a line).
    std::pair<int, int> Update(int position, int removed, int added, const std::vector<int>& found);

    bool Empty() const { return FSeparators.empty(); }
    // The offset in the text of a document position, and back: a position just after a cut, like the
    // one just before it, is the same offset; an offset gives the position after the cut.
    int ToText(int position) const;
    int ToDocument(int offset) const;
    // The cuts in [from, to) of the document.
    int CutsIn(int from, int to) const;

private:
    std::vector<int> FSeparators;
};

// Marks set or cleared while one lives change no text: the edit's notices of a change leave them out.
class TMarkEdit {
public:
    TMarkEdit() { ++Depth; }
    ~TMarkEdit() { --Depth; }
    TMarkEdit(const TMarkEdit&) = delete;
    TMarkEdit& operator=(const TMarkEdit&) = delete;
    static bool Active() { return Depth > 0; }

private:
    static inline int Depth = 0;
};

// Inserts text (breaks of any kind) at the cursor, in place of its selection, as one undo step, its long
// lines cut, and the blocks it went into cut again where they grew past two pieces; new blocks get their
// marks. True when it cut a line.
bool InsertLineText(QTextCursor& cursor, QString text);

// After the stock widget split a block (Enter): the new block begins a line of its own.
void MarkNewLine(QTextCursor cursor);

// Before text in [from, to) is removed: where the removal begins a block and goes past the block's end, Qt
// keeps the format of the block the removal ends in, so that block is given the mark of the one it
// begins in. The caller holds the removal in the same edit block.
bool RemovalNeedsRepair(const QTextDocument* document, int from, int to);
void PrepareRemoval(QTextDocument* document, int from, int to);
