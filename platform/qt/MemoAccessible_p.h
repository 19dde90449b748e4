#pragma once
// Private to the Qt backend: the edit area as assistive technology sees it.
//
// A screen reader reads the text without the display cuts of long lines, in the offsets of that text,
// with its line breaks as '\n'. The stock widget's own notices of changes, of the caret and of the
// selection count the cuts and copy whole texts; they are left out for an edit made known here, which
// sends its own instead.

#include <functional>

#include <QString>

class QPlainTextEdit;
class TCutMap;

// Makes edit known to assistive technology through an interface of fayly's own, which reads the text
// through cuts (kept up to date by the edit while it lives) and puts text in through insert, which
// takes the place of the edit's selection as a paste would.
void MakeTextAccessible(QPlainTextEdit* edit, const TCutMap* cuts,
                        std::function<void(const QString&)> insert);

// The notices an edit made known sends, when assistive technology is there to take them. A change
// removed units of the text at offset, and put in the document's range [from, to) in their place.
void NotifyTextChange(QPlainTextEdit* edit, int offset, int removed, int from, int to);
// The whole text was replaced; the old one had that many units.
void NotifyTextReplaced(QPlainTextEdit* edit, int removed);
void NotifyCaret(QPlainTextEdit* edit);
void NotifySelection(QPlainTextEdit* edit);
