#pragma once
// Private to the Qt backend: what the edit areas' texts share as assistive technology reads them, the
// stock widget's and the view's: the bound of a notice, the text's attributes, and the units before and
// after an offset.

#include <functional>

#include <QAccessible>
#include <QString>

class QWidget;

// A notice carries the text it puts in, and the bus carries every notice to every listener. Past this
// many units no reader would hear it out, and the session bus refuses a message of some 128 MiB: a
// change that big is told by the caret alone, and the text is read through the interface as ever.
constexpr int NoticeLimit = 1 << 20;

// Plain text: one run of the same attributes over all of it, the widget's font as shown and its colours,
// in the names and forms the platform bridges read ("name:value;").
QString PlainTextAttributes(const QWidget* widget);

// The unit of a kind around an offset of the text, with its start and end.
using TUnitAt = std::function<QString(int offset, QAccessible::TextBoundaryType type, int* start, int* end)>;
// The unit before and the unit after the one around offset (within the text's units), as
// QAccessibleTextInterface gives them: none before the first, none after the last.
QString UnitBefore(const TUnitAt& unitAt, int offset, QAccessible::TextBoundaryType type, int* start,
                   int* end);
QString UnitAfter(const TUnitAt& unitAt, int units, int offset, QAccessible::TextBoundaryType type,
                  int* start, int* end);
