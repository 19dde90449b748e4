// The stored-layout properties of each standard component: names and value kinds as the layout holds
// them, mapped onto the components' setters.
#include "platform/Charset_p.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/LayoutReader.h"
#include "platform/StdCtrls.h"

#include <array>
#include <utility>

namespace {

using TKind = TLayoutValue::TKind;

[[noreturn]] void BadValue(std::string_view name, std::string_view expected)
{
    throw EReadError("Invalid value for property " + std::string(name) + ": " + std::string(expected) +
                     " expected");
}

int AsInt(std::string_view name, const TLayoutValue& v)
{
    if (v.Kind != TKind::Integer || v.Integer < INT32_MIN || v.Integer > INT32_MAX)
        BadValue(name, "an integer");
    return static_cast<int>(v.Integer);
}

const std::string& AsString(std::string_view name, const TLayoutValue& v)
{
    if (v.Kind != TKind::String)
        BadValue(name, "a string");
    return v.Text;
}

bool AsBool(std::string_view name, const TLayoutValue& v)
{
    if (v.Kind == TKind::Identifier && v.Text == "True")
        return true;
    if (v.Kind == TKind::Identifier && v.Text == "False")
        return false;
    BadValue(name, "True or False");
}

// An identifier that must be one of the given names; returns its index.
template <std::size_t N>
std::size_t AsEnum(std::string_view name, const TLayoutValue& v, const std::array<std::string_view, N>& names)
{
    if (v.Kind == TKind::Identifier)
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == v.Text)
                return i;
    std::string expected = "one of";
    for (auto n : names)
        expected += " " + std::string(n);
    BadValue(name, expected);
}

TColor AsColor(std::string_view name, const TLayoutValue& v)
{
    if (v.Kind == TKind::Integer && v.Integer >= 0 && v.Integer <= 0xFFFFFFFFLL)
        return static_cast<TColor>(v.Integer);
    static constexpr std::array<std::pair<std::string_view, TColor>, 8> colors{{
        {"clBtnFace", clBtnFace},
        {"clWindow", clWindow},
        {"clWindowText", clWindowText},
        {"clBtnText", clBtnText},
        {"clBlack", 0x000000},
        {"clWhite", 0xFFFFFF},
        {"clRed", 0x0000FF},
        {"clBlue", 0xFF0000},
    }};
    if (v.Kind == TKind::Identifier)
        for (const auto& [n, c] : colors)
            if (n == v.Text)
                return c;
    BadValue(name, "a colour");
}

} // namespace

bool TControl::SetProperty(std::string_view name, const TLayoutValue& value)
{
    TBounds b = BoundsRect();
    if (name == "Left")
        b.Left = AsInt(name, value);
    else if (name == "Top")
        b.Top = AsInt(name, value);
    else if (name == "Width")
        b.Width = AsInt(name, value);
    else if (name == "Height")
        b.Height = AsInt(name, value);
    else if (name == "TabOrder")
        SetTabOrder(AsInt(name, value));
    else if (name == "Visible")
        SetVisible(AsBool(name, value));
    else if (name == "Color")
        SetColor(AsColor(name, value));
    else if (name == "ParentFont")
        FParentFont = AsBool(name, value);
    else if (name.starts_with("Font."))
        return SetFontProperty(name, value);
    else
        return TComponent::SetProperty(name, value);
    if (b != BoundsRect())
        SetBounds(b);
    return true;
}

bool TControl::SetFontProperty(std::string_view name, const TLayoutValue& value)
{
    TFont f = FFont;
    if (name == "Font.Name")
        f.Name = AsString(name, value);
    else if (name == "Font.Height")
        f.Height = AsInt(name, value);
    else if (name == "Font.Color")
        f.Color = AsColor(name, value);
    else if (name == "Font.Charset") {
        // Characters come from the code page; the charset is taken as read, DEFAULT_CHARSET or a number.
        if (value.Kind != TKind::Integer &&
            (value.Kind != TKind::Identifier || !value.Text.ends_with("_CHARSET")))
            BadValue(name, "a charset");
    } else if (name == "Font.Style") {
        if (value.Kind != TKind::Set)
            BadValue(name, "a set");
        f.Bold = f.Italic = f.Underline = f.StrikeOut = false;
        for (const auto& item : value.Items) {
            if (item == "fsBold")
                f.Bold = true;
            else if (item == "fsItalic")
                f.Italic = true;
            else if (item == "fsUnderline")
                f.Underline = true;
            else if (item == "fsStrikeOut")
                f.StrikeOut = true;
            else
                BadValue(name, "fsBold, fsItalic, fsUnderline or fsStrikeOut");
        }
    } else
        return false;
    FParentFont = false;
    SetFont(f);
    return true;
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

bool TMemo::SetProperty(std::string_view name, const TLayoutValue& value)
{
    static constexpr std::array<std::string_view, 4> scrollStyles{"ssNone", "ssHorizontal", "ssVertical",
                                                                  "ssBoth"};
    if (name == "ScrollBars")
        SetScrollBars(static_cast<TScrollStyle>(AsEnum(name, value, scrollStyles)));
    else if (name == "WordWrap")
        SetWordWrap(AsBool(name, value));
    else if (name == "WantReturns")
        FWantReturns = AsBool(name, value);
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

bool TOpenDialog::SetProperty(std::string_view name, const TLayoutValue& value)
{
    // Dialogs keep their defaults; only the position a designer stored for them is accepted.
    if (name == "Left" || name == "Top") {
        AsInt(name, value);
        return true;
    }
    return TCommonDialog::SetProperty(name, value);
}

bool TForm::SetProperty(std::string_view name, const TLayoutValue& value)
{
    static constexpr std::array<std::string_view, 6> borderStyles{
        "bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"};
    static constexpr std::array<std::string_view, 5> positions{"poDesigned", "poDefault", "poScreenCenter",
                                                               "poDesktopCenter", "poMainFormCenter"};
    if (name == "Caption")
        SetCaption(AsString(name, value));
    else if (name == "BorderStyle")
        FBorderStyle = static_cast<TBorderStyle>(AsEnum(name, value, borderStyles));
    else if (name == "Position")
        FPosition = static_cast<TPosition>(AsEnum(name, value, positions));
    else if (name == "BorderIcons") {
        if (value.Kind != TKind::Set)
            BadValue(name, "a set");
        FBorderIcons = {false, false, false, false};
        for (const auto& item : value.Items) {
            if (item == "biSystemMenu")
                FBorderIcons.SystemMenu = true;
            else if (item == "biMinimize")
                FBorderIcons.Minimize = true;
            else if (item == "biMaximize")
                FBorderIcons.Maximize = true;
            else if (item == "biHelp")
                FBorderIcons.Help = true;
            else
                BadValue(name, "biSystemMenu, biMinimize, biMaximize or biHelp");
        }
    } else if (name == "AutoScroll")
        FAutoScroll = AsBool(name, value);
    else if (name == "PixelsPerInch") {
        FPixelsPerInch = AsInt(name, value);
        if (FPixelsPerInch <= 0)
            BadValue(name, "a positive resolution");
    } else if (name == "TextHeight") {
        FTextHeight = AsInt(name, value);
        if (FTextHeight <= 0)
            BadValue(name, "a positive height");
    } else if (name == "Scaled")
        FScaled = AsBool(name, value);
    else if (name == "OldCreateOrder")
        AsBool(name, value); // creation order of events: this form has no create or destroy events
    else
        return TWinControl::SetProperty(name, value);
    return true;
}
