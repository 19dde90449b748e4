// The rules the edit areas' accessible texts share: their attributes, and the units beside an offset.
#include "platform/qt/AccessibleText_p.h"

#include <algorithm>

#include <QColor>
#include <QFontInfo>
#include <QPalette>
#include <QWidget>

// Describes a text's look as one attribute string, and finds the units next to an offset. Both
// neighbour searches ask the caller's unitAt twice, first for the bounds around the offset and
// then just outside them, so what counts as a unit is left to unitAt.
QString PlainTextAttributes(const QWidget* widget)
{
    // QFontInfo gives the font matched on this system, which may differ from the one requested.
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
    // These two characters delimit the attribute list; left in a family name, they would break its
    // parsing.
    family.remove(QLatin1Char(';')).remove(QLatin1Char(':'));
    // One arg call fills every place at once, so a "%2" inside the family name stays literal.
    return QStringLiteral("font-family:%1;font-size:%2pt;font-weight:%3;font-style:%4;color:%5;"
                          "background-color:%6;text-align:left;")
        .arg(family, QString::number(font.pointSizeF(), 'g', 4), weightName, style,
             rgb(palette.color(QPalette::Active, QPalette::Text)),
             rgb(palette.color(QPalette::Active, QPalette::Base)));
}

QString UnitBefore(const TUnitAt& unitAt, int offset, QAccessible::TextBoundaryType type, int* start,
                   int* end)
{
    int from = 0;
    int to = 0;
    unitAt(offset, type, &from, &to);
    if (from == 0 || type == QAccessible::NoBoundary) {
        *start = *end = 0;
        return {};
    }
    // The start belongs to the unit itself: for one spanning 6 to 11, offset 5 is asked about.
    return unitAt(from - 1, type, start, end);
}

QString UnitAfter(const TUnitAt& unitAt, int units, int offset, QAccessible::TextBoundaryType type,
                  int* start, int* end)
{
    int from = 0;
    int to = 0;
    unitAt(offset, type, &from, &to);
    if (to >= units || type == QAccessible::NoBoundary) {
        *start = *end = units;
        return {};
    }
    // Moves at least one past offset even when the unit found is empty: offset 4 with end 4 asks
    // at 5.
    return unitAt(std::max(to, offset + 1), type, start, end);
}
