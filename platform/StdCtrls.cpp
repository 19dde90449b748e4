// TButton and TMemo: the click, the caption, the edit area's rules for a text it is given (up to its first
// NUL where the system's edit area ends a text there, within the capacity, where the process has room for
// it), for what the user puts in (within the capacity, a line break two bytes) and for when OnChange is
// raised, and their stored-layout properties, over the native calls of platform/Backend_p.h.
#include "platform/StdCtrls.h"

#include "platform/Backend_p.h"
#include "platform/BreakScan_p.h"
#include "platform/Charset_p.h"
#include "platform/Memory.h"
#include "platform/Properties_p.h"
#include "platform/SysUtils.h"
#include "platform/TextModel_p.h"

#include <algorithm>
#include <cstring>
#include <utility>

using TKind = TLayoutValue::TKind;

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    SetHandle(backend::CreateButtonHandle(*this));
}

void TButton::SetCaption(std::string caption)
{
    FCaption = std::move(caption);
    backend::SetHandleCaption(*Handle(), FCaption);
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

bool TButton::SetProperty(std::string_view name, const TLayoutValue& value)
{
    if (name == "Caption")
        SetCaption(AsString(name, value));
    else if (name == "Default" || name == "Cancel") {
        // A button that Enter or Escape clicks from anywhere in the form is not supported.
        if (AsBool(name, value))
            BadValue(name, "False");
    } else if (name == "ModalResult") {
        if (AsInt(name, value) != 0)
            BadValue(name, "0");
    } else
        return TWinControl::SetProperty(name, value);
    return true;
}

bool TButton::SetEvent(std::string_view name, TNotifyEvent handler)
{
    if (name != "OnClick")
        return TWinControl::SetEvent(name, std::move(handler));
    OnClick = std::move(handler);
    return true;
}

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner)
{
    FColor = clWindow;
    SetHandle(backend::CreateMemoHandle(*this));
}

namespace {

// The part of a text the edit area takes: all of it where it keeps NULs, else up to the first one.
std::string_view UpToNul(std::string_view text)
{
    if (TMemo::KeepsNul())
        return text;
    if (const void* nul = std::memchr(text.data(), 0, text.size()))
        return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    return text;
}

std::size_t BreaksIn(std::string_view text)
{
    return CountLineFeeds(text);
}

} // namespace

bool TMemo::KeepsNul()
{
    return backend::MemoKeepsNul();
}

bool TMemo::Modified() const
{
    return backend::MemoModified(*this);
}

void TMemo::SetModified(bool modified)
{
    backend::SetMemoModified(*this, modified);
}

bool TMemo::SetTextBuf(std::string_view text)
{
    text = UpToNul(text);
    if (text.size() > Capacity())
        return false;
    CheckMemoryFor(text.size(), BreaksIn(text));
    if (!backend::SetMemoText(*this, text))
        return false;
    if (!backend::MemoTellsSetText())
        Change();
    return true;
}

bool TMemo::TakeTextBuf(std::string&& text)
{
    const std::string_view taken = UpToNul(text);
    if (taken.size() > Capacity())
        return false;
    CheckMemoryFor(taken.size(), BreaksIn(taken), text.capacity());
    if (!backend::TakeMemoText(*this, std::move(text), taken.size()))
        return false;
    if (!backend::MemoTellsSetText())
        Change();
    return true;
}

bool TMemo::CanInsert(std::size_t added, const std::function<std::size_t()>& replaced) const
{
    // Nothing put in always fits, even in a text that a lowered capacity has left over it.
    if (added == 0)
        return true;
    const std::size_t capacity = Capacity();
    if (added > capacity)
        return false;
    // Counted exactly only where the bound cannot tell: that takes a pass over the whole text.
    if (backend::MemoTextBound(*this) <= capacity - added)
        return true;
    return GetTextLen() - replaced() <= capacity - added;
}

void TMemo::CheckInsert(std::size_t added, std::size_t breaks,
                        const std::function<std::size_t()>& replaced) const
{
    if (!CanInsert(added, replaced))
        throw EInvalidOperation("Text exceeds memo capacity");
    CheckMemoryFor(added, breaks);
}

void TMemo::Change()
{
    if (OnChange)
        OnChange(this);
}

std::size_t TMemo::GetTextLen() const
{
    return backend::MemoTextLength(*this);
}

std::string TMemo::GetText() const
{
    return backend::MemoText(*this);
}

void TMemo::ForEachTextSlice(const std::function<void(std::string_view)>& take) const
{
    backend::ForEachMemoSlice(*this, take);
}

bool TMemo::HasText(std::string_view text) const
{
    return backend::MemoHasText(*this, text);
}

// The own text model's gap, and room for the CR that each LF of lines of 16 bytes or more gains, so that
// such a file's breaks are made CR LF where it was read (source code has lines of some 30 bytes). The
// other edit areas keep no bytes of it and let the room go with the bytes.
std::size_t TMemo::EditRoom(std::size_t bytes)
{
    return TTextModel::GapFor(bytes) + bytes / 32;
}

std::size_t TMemo::MemoryFor(std::size_t bytes, std::size_t breaks)
{
    return backend::MemoMemoryFor(bytes, breaks);
}

void TMemo::CheckMemoryFor(std::size_t bytes, std::size_t breaks, std::size_t held)
{
    // Room is left beyond the text for what a command needs besides it (a box, a dialog).
    constexpr std::size_t Headroom = std::size_t{32} << 20;
    const std::size_t cost = MemoryFor(bytes, breaks);
    const std::size_t wanted = (cost > held ? cost - held : 0) + Headroom;
    if (wanted > AvailableMemory())
        throw EOutOfMemory("Not enough memory for the text");
}

void TMemo::SetRedraw(bool redraw)
{
    backend::SetMemoRedraw(*this, redraw);
}

void TMemo::Repaint()
{
    backend::RepaintMemo(*this);
}

void TMemo::SetWordWrap(bool wrap)
{
    if (FWordWrap == wrap)
        return;
    FWordWrap = wrap;
    backend::MemoLayoutChanged(*this);
}

void TMemo::SetScrollBars(TScrollStyle style)
{
    if (FScrollBars == style)
        return;
    FScrollBars = style;
    backend::MemoLayoutChanged(*this);
}

void TMemo::SetWantReturns(bool want)
{
    FWantReturns = want;
    backend::MemoStateChanged(*this);
}

void TMemo::SetWantTabs(bool want)
{
    FWantTabs = want;
    backend::MemoStateChanged(*this);
}

void TMemo::SetReadOnly(bool readOnly)
{
    FReadOnly = readOnly;
    backend::MemoStateChanged(*this);
}

bool TMemo::SetProperty(std::string_view name, const TLayoutValue& value)
{
    static constexpr std::array<std::string_view, 4> scrollStyles{"ssNone", "ssHorizontal", "ssVertical",
                                                                  "ssBoth"};
    if (name == "ScrollBars")
        SetScrollBars(static_cast<TScrollStyle>(AsEnum(name, value, scrollStyles)));
    else if (name == "WordWrap")
        SetWordWrap(AsBool(name, value));
    else if (name == "WantReturns")
        SetWantReturns(AsBool(name, value));
    else if (name == "WantTabs")
        SetWantTabs(AsBool(name, value));
    else if (name == "ReadOnly")
        SetReadOnly(AsBool(name, value));
    else if (name == "HideSelection")
        FHideSelection = AsBool(name, value);
    else if (name == "MaxLength") {
        int length = AsInt(name, value);
        if (length < 0)
            BadValue(name, "a length of 0 or more");
        SetMaxLength(static_cast<std::size_t>(length));
    } else if (name == "Lines.Strings") {
        if (value.Kind != TKind::StringList)
            BadValue(name, "a list of strings");
        std::string text;
        for (std::size_t i = 0; i < value.Items.size(); ++i) {
            if (i != 0)
                text += "\r\n";
            text += value.Items[i];
        }
        SetTextBuf(backend::AnsiFromUtf8(text));
    } else if (name == "Alignment") {
        static constexpr std::array<std::string_view, 1> alignments{"taLeftJustify"};
        AsEnum(name, value, alignments);
    } else if (name == "BorderStyle") {
        static constexpr std::array<std::string_view, 1> styles{"bsSingle"};
        AsEnum(name, value, styles);
    } else
        return TWinControl::SetProperty(name, value);
    return true;
}

bool TMemo::SetEvent(std::string_view name, TNotifyEvent handler)
{
    if (name != "OnChange")
        return TWinControl::SetEvent(name, std::move(handler));
    OnChange = std::move(handler);
    return true;
}
