// The value kinds of the stored layout's properties, as the components' SetProperty reads them.
#include "platform/Properties_p.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <utility>

using TKind = TLayoutValue::TKind;

// Converts parsed layout values to the types that properties take, or throws. The readers test the
// value's kind and, where it matters, its range or spelling, and pass a mismatch to this function,
// which names the property and the expected form. As it does not return, a reader can end in a
// call to it.
[[noreturn]] void BadValue(std::string_view name, std::string_view expected)
{
    throw EReadError("Invalid value for property " + std::string(name) + ": " + std::string(expected) +
                     " expected");
}

int AsInt(std::string_view name, const TLayoutValue& v)
{
    // The range is tested before the cast, so 2147483648 is refused instead of changing value.
    if (v.Kind != TKind::Integer || v.Integer < INT32_MIN || v.Integer > INT32_MAX)
        BadValue(name, "an integer");
    return static_cast<int>(v.Integer);
}

// Returns a reference into v, so the result must not outlive the value passed in.
const std::string& AsString(std::string_view name, const TLayoutValue& v)
{
    if (v.Kind != TKind::String)
        BadValue(name, "a string");
    return v.Text;
}

// The spelling is compared exactly: "true" is refused.
bool AsBool(std::string_view name, const TLayoutValue& v)
{
    if (v.Kind == TKind::Identifier && v.Text == "True")
        return true;
    if (v.Kind == TKind::Identifier && v.Text == "False")
        return false;
    BadValue(name, "True or False");
}

TColor AsColor(std::string_view name, const TLayoutValue& v)
{
    if (v.Kind == TKind::Integer && v.Integer >= 0 && v.Integer <= 0xFFFFFFFFLL)
        return static_cast<TColor>(v.Integer);
    // The numeric entries hold red in the lowest byte, so clRed is 0x0000FF and clBlue 0xFF0000.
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
