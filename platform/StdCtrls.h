#pragma once
// The standard controls: a push button and a multi-line edit area.

#include "platform/Controls.h"

#include <functional>
#include <string>
#include <string_view>

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    const char* ClassName() const override { return "TButton"; }

    const std::string& Caption() const { return FCaption; } // UTF-8
    void SetCaption(std::string caption);
    TNotifyEvent OnClick;
    // Raises the click event as a click of the user would.
    void Click();

    bool SetProperty(std::string_view name, const TLayoutValue& value) override;
    bool SetEvent(std::string_view name, TNotifyEvent handler) override;

private:
    std::string FCaption;
};

enum class TScrollStyle { None, Horizontal, Vertical, Both };

// The edit area. Its text is one string of bytes in the system's code page with CR LF line breaks;
// whatever bytes it was given it gives back, line breaks made CR LF. Where the system's edit area cannot
// hold a NUL byte (KeepsNul false) it takes a text only up to its first NUL.
class TMemo : public TWinControl {
public:
    // The largest text the edit area holds, in bytes: 256 MiB.
    static constexpr std::size_t MaxCapacity = std::size_t{256} << 20;

    explicit TMemo(TComponent* AOwner);
    const char* ClassName() const override { return "TMemo"; }

    std::size_t GetTextLen() const;
    std::string GetText() const;
    // GetText a slice at a time, in order, so that no encoded copy of a big text is held.
    void ForEachTextSlice(const std::function<void(std::string_view)>& take) const;
    // GetText() == text, without an encoded copy of the whole text: false at once where the lengths
    // cannot match, else compared a slice at a time up to the first difference.
    bool HasText(std::string_view text) const;
    // Whether a NUL byte is a character of the text, shown as a mark of its own, rather than its end.
    static bool KeepsNul();

    // Replaces the whole text (up to its first NUL byte where NULs are not kept). Refuses a text longer than
    // the capacity: returns false and leaves the edit area as it was. Throws EOutOfMemory, the edit area as
    // it was, where the process cannot hold the text (CheckMemoryFor). Signals OnChange after a change.
    bool SetTextBuf(std::string_view text);
    // SetTextBuf that releases the bytes once they are decoded, before the edit area takes its own copy,
    // so a big text is never held three times; a refused text is left as it was.
    bool TakeTextBuf(std::string&& text);

    // The spare capacity beyond a text of that many bytes that lets the edit area edit it in place from the
    // first key on, when TakeTextBuf takes it.
    static std::size_t EditRoom(std::size_t bytes);
    // What taking a text of that many bytes and line breaks costs the process at its peak, in bytes
    // (measured for the edit area's model: bench/MemoryCost.cpp).
    static std::size_t MemoryFor(std::size_t bytes, std::size_t breaks);
    // Throws EOutOfMemory "Not enough memory for the text" where MemoryFor(bytes, breaks), less the held
    // bytes of it that the process has already taken, passes what it can still take (AvailableMemory).
    static void CheckMemoryFor(std::size_t bytes, std::size_t breaks, std::size_t held = 0);
    // Whether the text changed since it was last set or marked unchanged. Where the edit area can tell, an
    // undo back to that point counts as no change.
    bool Modified() const;
    void SetModified(bool modified);

    // Turns painting off while a text is set, and back on; Repaint paints the area once, now.
    void SetRedraw(bool redraw);
    void Repaint();

    // What the user puts in, as a backend reports it: added bytes of the code page (each line break two)
    // in place of the bytes replaced() counts, which is asked only where a bound on the held text cannot
    // tell. CanInsert: whether the text stays within the capacity (a key or a composition that does not is
    // refused quietly). CheckInsert, for a paste or a drop: throws EInvalidOperation "Text exceeds memo
    // capacity" where it does not, and EOutOfMemory where the process cannot hold it (CheckMemoryFor).
    bool CanInsert(std::size_t added, const std::function<std::size_t()>& replaced) const;
    void CheckInsert(std::size_t added, std::size_t breaks,
                     const std::function<std::size_t()>& replaced) const;

    TNotifyEvent OnChange;
    // Raises OnChange, as an edit of the user does.
    void Change();

    std::size_t MaxLength() const { return FMaxLength; } // 0: no limit of its own
    void SetMaxLength(std::size_t length) { FMaxLength = length; }
    std::size_t Capacity() const { return FMaxLength == 0 ? MaxCapacity : FMaxLength; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool wrap);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle style);
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool want);
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool want);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly);
    bool HideSelection() const { return FHideSelection; }

    bool SetProperty(std::string_view name, const TLayoutValue& value) override;
    bool SetEvent(std::string_view name, TNotifyEvent handler) override;

private:
    std::size_t FMaxLength = 0;
    bool FWordWrap = true;
    TScrollStyle FScrollBars = TScrollStyle::None;
    bool FWantReturns = true;
    bool FWantTabs = false;
    bool FReadOnly = false;
    bool FHideSelection = true;
};
