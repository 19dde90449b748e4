#pragma once
// Private to the Qt backend: the rows the edit area's view wraps its lines into. A line is decoded and laid
// out only a window at a time, from a row start it knows, so a line of any length costs what is looked at.

#include "platform/TextModel_p.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <QFont>
#include <QString>
#include <QTextOption>

// Bytes [From, To) of the text, decoded for display: one unit for each character of the code page (two
// for a character outside the Basic Multilingual Plane), a character that does not decode or that the
// display would take for a break shown as U+FFFD, a NUL too (drawn over as a mark of its own).
class TShownSpan {
public:
    TShownSpan() = default;
    TShownSpan(const TTextModel& model, std::size_t from, std::size_t to);

    std::size_t From() const { return FFrom; }
    std::size_t To() const { return FTo; }
    const QString& Text() const { return FText; }
    qsizetype Length() const { return FText.size(); }
    // The byte where a unit starts (Length() gives To()); the second unit of a pair gives its character's.
    std::size_t ByteAt(qsizetype unit) const;
    // The unit where the character holding a byte starts (To() and beyond give Length()).
    qsizetype UnitAt(std::size_t byte) const;
    // Whether the unit stands for a NUL byte.
    bool IsNul(qsizetype unit) const;

private:
    std::size_t FFrom = 0;
    std::size_t FTo = 0;
    QString FText;
    std::vector<std::uint32_t> FOffsets; // each unit's byte from FFrom, and the end; empty: a byte a unit
    std::vector<qsizetype> FNuls;        // units that stand for NULs, in order
};

// Text shown as the clipboard's plain text carries it: as decoded, without escapes.
QString ShownText(std::string_view bytes, const TCodePage& cp);
QString ShownText(const TTextModel& model, std::size_t from, std::size_t to);

// Without word wrap a row ends only where its line passes this many units, so that no row laid out for
// display is longer, whatever the line: after a space where one is near, never inside a character.
constexpr qsizetype RowUnits = qsizetype{1} << 13;

// How rows are laid out: the font, the width a row may take, tabs and wrapping. Without Wrap the width
// is not looked at: rows end only at RowUnits.
struct TRowStyle {
    QFont Font;
    qreal Width = 100;
    QTextOption Option;
    bool Wrap = true;
};

// Where the rows of shown text end, laid out from its start: each row's end unit, in order, as far as
// rows are wanted. Where the text is not the end of its line (final false) the rows whose end what comes
// after the text could change are left out: the last two when wrapping, else those within RowUnits of
// the text's end.
std::vector<qsizetype> WrapRows(const QString& shown, const TRowStyle& style, bool final, std::size_t wanted);

// The rows of one line: where each starts, from the line's start, as far as they are known.
struct TLineRows {
    std::size_t LineStart = 0;       // the line's first byte when the rows were made
    std::vector<std::size_t> Starts; // Starts[0] == 0; the last one's end is known only when Complete
    bool Complete = false;

    std::size_t Known() const { return Complete ? Starts.size() : Starts.size() - 1; }
};

// The rows of the text's lines, made as they are asked for and kept, and mended after an edit.
class TRowCache {
public:
    explicit TRowCache(const TTextModel& model) : FModel(model) {}

    void SetStyle(const TRowStyle& style);
    const TRowStyle& Style() const { return FStyle; }
    // Forgets every row (a new text, font or width).
    void Clear() { FLines.clear(); }

    // The rows of a line, known at least as far as its row that holds byte offset at (from the line's
    // start), or its row number row; the whole line with AllRows.
    static constexpr std::size_t AllRows = static_cast<std::size_t>(-1);
    const TLineRows& RowsTo(std::size_t line, std::size_t at);
    const TLineRows& RowsFor(std::size_t line, std::size_t row);
    std::size_t RowCount(std::size_t line) { return RowsFor(line, AllRows).Starts.size(); }
    // The row of a line that holds byte offset at (from the line's start); at a row start, that row.
    std::size_t RowOf(std::size_t line, std::size_t at);
    // The bytes of a row, from the line's start.
    std::pair<std::size_t, std::size_t> RowBytes(std::size_t line, std::size_t row);

    // Keeps the rows to the text after a change: rows before the edit are kept, rows from the one before it
    // are made again until they meet the old rows after it, which are kept as they were, moved.
    void Changed(const TTextModel::TChange& change);

    // Wraps about that many bytes more of a line; false once its rows are all known.
    bool WrapFurther(std::size_t line, std::size_t bytes);

    // Lets go of short lines' rows when many are kept (they are quick to make again).
    void Trim(std::size_t keepFrom, std::size_t keepTo);
    std::size_t KeptLines() const { return FLines.size(); }

private:
    TLineRows& Entry(std::size_t line);
    // Makes rows after the last known start, at least wanted more, or up to byte at.
    void Extend(TLineRows& rows, std::size_t line, std::size_t wantedRows, std::size_t atByte);

    const TTextModel& FModel;
    TRowStyle FStyle;
    qreal FBytesPerRow = 80; // an estimate, for the size of the windows laid out
    std::map<std::size_t, TLineRows> FLines;
};
