#pragma once
// Private to the platform: the edit area's text as the bytes of the code page, for an edit area that
// keeps no copy of its own. The bytes are held as they came (bytes that do not decode and NULs included),
// every line break as CR LF, in a gap buffer, with an index of where each line starts and the edit
// history. Positions are byte offsets; a position inside a character or between the CR and the LF of a
// break is snapped by CharStart, and the edits take each position at its character's start. The model
// belongs to one thread: the character steps, const as they are, remember where long lines were walked.

#include "platform/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TTextModel {
public:
    // What an edit was, for the history: consecutive typed characters, or consecutive deletions in the
    // same direction, merge into one undo step; anything else is a step of its own. Typing merges where
    // it goes on at the end of what the step put in, a deletion backwards where it ends at the step's
    // start, one forwards where it starts there too; no step merges into the one that ends where the
    // text was marked unmodified.
    enum class TEditKind { Typing, DeleteBack, DeleteForward, Other };
    // A change of the text: [From, From + Removed) gave way to Added bytes, with the breaks among them.
    // Where the set's characters are walked (!LineBreaksAreBytes), the range takes in the characters
    // around the edit that are walked otherwise now.
    struct TChange {
        std::size_t From = 0;
        std::size_t Removed = 0;
        std::size_t Added = 0;
        std::size_t RemovedBreaks = 0;
        std::size_t AddedBreaks = 0;
    };

    explicit TTextModel(const TCodePage& cp = TCodePage::System());

    // The most bytes a text may have: lines start at 32-bit offsets, half the index 64 bits would take,
    // with room for the breaks an edit mends. A text or an edit that would pass it throws
    // std::length_error and changes nothing.
    static constexpr std::size_t MaxSize = UINT32_MAX - 4096;

    // The gap a text of that size is given; a string taken with this much spare capacity is edited in
    // its own storage from the first key on.
    static std::size_t GapFor(std::size_t size);

    // Replaces the whole text, every CR LF, lone CR and lone LF made CR LF, and empties the history; the
    // text counts as unmodified. TakeText keeps the string's own storage where no break needs mending,
    // its spare room the gap; SetText makes the gap with its copy.
    void SetText(std::string_view text);
    void TakeText(std::string&& text);

    std::size_t Size() const;
    // At least 1: an empty text is one empty line, and a text ending in a break has an empty last line.
    std::size_t LineCount() const;
    std::size_t BreakCount() const { return LineCount() - 1; }
    // The first byte of a line, and the offset of its break (Size() for the last line); Size() for a line
    // beyond the last.
    std::size_t LineStart(std::size_t line) const;
    std::size_t LineEnd(std::size_t line) const;
    // The line that holds pos (pos <= Size()); a break belongs to the line it ends.
    std::size_t LineOf(std::size_t pos) const;

    char At(std::size_t pos) const;
    // The bytes of [from, to), in order, as at most two views, with no copy of the text.
    void ForEachSlice(std::size_t from, std::size_t to,
                      const std::function<void(std::string_view)>& take) const;
    std::string Text(std::size_t from, std::size_t to) const;
    std::string Text() const { return Text(0, Size()); }
    // The bytes of [from, to) as one view: the gap is moved out of the range when it lies inside, which
    // moves only the bytes between, so it is cheap near the last edit. Valid until the next edit or call.
    std::string_view Contiguous(std::size_t from, std::size_t to);

    // Character steps: a break is one character, a byte that does not decode is one. In a multi-byte set
    // other than UTF-8 they walk from the line's start, or from a character start met on an earlier walk
    // of a long line, no more than a few kilobytes back.
    std::size_t CharStart(std::size_t pos) const;
    std::size_t NextChar(std::size_t pos) const; // Size() at the end
    std::size_t PrevChar(std::size_t pos) const; // 0 at the start

    // Puts bytes (breaks of any kind, made CR LF) in place of [from, to), both taken at their character's
    // start and in either order, and returns the position after them. The edit is recorded in the history
    // under its kind; one that leaves the bytes as they were is none. Where the set's characters can hold
    // a CR, one put before a CR LF can take in its CR: the LF left alone is mended into a break, as a
    // loaded text's would be, and the position returned counts the bytes mended before it. The line
    // starts after the edit are moved, which costs in proportion to the lines.
    std::size_t Replace(std::size_t from, std::size_t to, std::string_view bytes,
                        TEditKind kind = TEditKind::Other);
    // Ends the undo step being merged into, so that the next edit starts one of its own (a caret moved by
    // the user, a focus change).
    void CloseStep();

    bool CanUndo() const;
    bool CanRedo() const;
    // Undoes or redoes one step; returns the range of the text the step left there, for the selection.
    struct TRange {
        std::size_t From = 0;
        std::size_t To = 0;
    };
    // With nothing to undo or redo, nothing changes and the range is empty at 0.
    TRange Undo();
    TRange Redo();

    // Whether the text differs from the state last set or marked unmodified: undoing back to it counts as
    // no change. An edit after undoing past that state makes it unreachable; marked modified, no state
    // counts as unmodified until the next mark or SetText.
    bool Modified() const;
    void SetModified(bool modified);

    // Called after every change of the text, SetText, undo and redo included.
    std::function<void(const TChange&)> OnChange;

    const TCodePage& CodePage() const { return FCodePage; }

private:
    struct TStep {
        std::size_t From = 0;
        std::string Removed;
        std::string Added;
        TEditKind Kind = TEditKind::Other;
    };
    // What ReplaceRaw did: the change, where the bytes put in end, and where breaks had to be mended
    // (a character of a set that walks them took in a CR), the step as it has to be recorded.
    struct TApplied {
        TChange Change;
        std::size_t End = 0;
        bool Mended = false;
        std::size_t StepFrom = 0;
        std::string StepRemoved;
        std::string StepAdded;
    };

    std::size_t GapSize() const { return FGapEnd - FGapStart; }
    void MoveGap(std::size_t pos, std::size_t room);
    void PutBytes(std::size_t from, std::size_t to, std::string_view bytes);
    TApplied ReplaceRaw(std::size_t from, std::size_t to, std::string_view removed, std::string_view bytes);
    using TLineStarts = std::vector<std::uint32_t>;
    std::size_t UpdateLineStarts(std::size_t from, std::size_t oldTo, std::size_t newTo,
                                 const TLineStarts& starts);
    std::size_t WalkEnd(std::size_t pos) const;
    std::size_t WalkFrom(std::size_t pos) const;
    void DropMarks(std::size_t from);
    std::size_t WalkedCharStart(std::size_t pos) const;
    void Record(TStep step);
    void Notify(const TChange& change) const;
    void Adopt(std::string&& text);

    TCodePage FCodePage;
    bool FWalk = false;  // breaks are found by walking characters (!LineBreaksAreBytes)
    std::string FBuffer; // the text, a gap at [FGapStart, FGapEnd)
    std::size_t FGapStart = 0;
    std::size_t FGapEnd = 0;
    TLineStarts FLineStarts; // where lines 1.. start (after each CR LF)
    // Character starts met walking long lines, in order; none before a changed byte's reach is dropped.
    mutable std::vector<std::size_t> FMarks;
    std::vector<TStep> FSteps;
    std::size_t FDone = 0;     // steps [0, FDone) are done, the rest undone
    bool FMergeable = false;   // whether the next edit may merge into FSteps[FDone - 1]
    std::ptrdiff_t FClean = 0; // FDone where the text was unmodified; -1 when no longer reachable
};
