#pragma once
// Private to the platform: the value kinds of the stored layout's properties, read for the components'
// SetProperty. A value of the wrong kind throws EReadError naming the property and what it expects.

#include "platform/Controls.h"
#include "platform/LayoutReader.h"

#include <array>
#include <string>
#include <string_view>

[[noreturn]] void BadValue(std::string_view name, std::string_view expected);
int AsInt(std::string_view name, const TLayoutValue& v);
const std::string& AsString(std::string_view name, const TLayoutValue& v);
bool AsBool(std::string_view name, const TLayoutValue& v);
TColor AsColor(std::string_view name, const TLayoutValue& v);

// An identifier that must be one of the given names; returns its index.
template <std::size_t N>
std::size_t AsEnum(std::string_view name, const TLayoutValue& v, const std::array<std::string_view, N>& names)
{
    if (v.Kind == TLayoutValue::TKind::Identifier)
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == v.Text)
                return i;
    std::string expected = "one of";
    for (auto n : names)
        expected += " " + std::string(n);
    BadValue(name, expected);
}
