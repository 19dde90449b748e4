#pragma once
// Private to the Qt backend: the offsets a screen reader counts in the view's text, against the model's
// bytes. A reader counts UTF-16 units of the text as the view shows it (one for each character, two for
// one outside the Basic Multilingual Plane, one for a character that does not decode), every line break
// one '\n'.
//
// The map is made on first use by one walk of the whole text, which leaves a mark every few KiB: a byte
// and the units before it. An offset is then found from the nearest mark, or from one of the places
// found last (a reader asks next to the caret, and next to what it asked before), walking a few KiB at
// most. A change is walked again between the marks around it; the marks after it move by what it added
// and removed. That move is kept pending for every mark from the edited one on, as the model keeps its
// gap, so typing in one place moves no mark; an edit elsewhere applies the move to the marks between.

#include "platform/TextModel_p.h"

#include <array>
#include <cstddef>
#include <vector>

class TTextUnits {
public:
    explicit TTextUnits(const TTextModel& model) : FModel(model) {}

    // A character's first byte and the units before it.
    struct TPlace {
        std::size_t Byte = 0;
        std::size_t Unit = 0;
    };
    // What a change was in units: at the offset, so many units gave way to so many, the bytes [From, To)
    // of the text now. That is the bytes put in, and more where they joined the bytes beside them into
    // characters. Unknown where the map was not made before the change, and nothing tells what the text
    // held.
    struct TChangeUnits {
        std::size_t At = 0;
        std::size_t Removed = 0;
        std::size_t Added = 0;
        std::size_t From = 0;
        std::size_t To = 0;
        bool Known = false;
    };

    bool Made() const { return !FMarks.empty(); }
    // Lets go of the map; the next question makes it again.
    void Forget();

    std::size_t Units();
    // The units before the character that holds byte.
    std::size_t UnitOf(std::size_t byte);
    // The same, walked from the start where the map is not made and byte is near it, with no map made: the
    // notices of the caret and of keys near the start of a big text that no reader has asked about yet.
    std::size_t UnitNearStart(std::size_t byte);
    // The character that holds unit (the end: Size() and Units()).
    TPlace PlaceOf(std::size_t unit);

    // Takes in a change of the text (the model's, after it was made) where the map is made.
    TChangeUnits Changed(const TTextModel::TChange& change);

    // The bytes between marks.
    static constexpr std::size_t Step = 2048;

private:
    TPlace Mark(std::size_t i) const;
    void MoveShiftTo(std::size_t i);
    // The last mark at or before byte, or with unit at or before unit.
    std::size_t MarkAtByte(std::size_t byte) const;
    std::size_t MarkAtUnit(std::size_t unit) const;
    // From at, a character start, over the characters that start at or before byte and unit: the last
    // of them. Every Step bytes it passes, a place is given to marks when asked.
    TPlace Walk(TPlace at, std::size_t byte, std::size_t unit, std::vector<TPlace>* marks = nullptr) const;
    void Make();
    // Whether the bytes just before pos end a whole character, which no bytes after pos can join.
    bool WholeBefore(std::size_t pos) const;
    // Where characters start in the text from from to to, walked as if one started at from.
    std::vector<std::size_t> StartsFrom(std::size_t from, std::size_t to) const;
    // The nearest place found before at or before byte, or with unit at or before unit, if nearer than
    // from; and a place found, kept.
    TPlace NearestByByte(TPlace from, std::size_t byte) const;
    TPlace NearestByUnit(TPlace from, std::size_t unit) const;
    void Keep(TPlace place);

    const TTextModel& FModel;
    std::vector<TPlace> FMarks; // FMarks[0] is the start, the last one the end
    // Marks from FShiftFrom on are kept without the pending move.
    std::size_t FShiftFrom = 0;
    TPlace FShift;
    mutable std::size_t FHint = 0;  // the mark found last by its byte
    std::array<TPlace, 8> FFound{}; // places found last, in true offsets
    std::size_t FFoundCount = 0;
    std::size_t FNextFound = 0;
};
