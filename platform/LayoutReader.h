#pragma once
// Reader for the stored window layout: a text tree of `object Name: Class` ... `end` blocks holding
// `Dotted.Name = value` lines. Pure standard C++; every malformed input ends in an EReadError.

#include "platform/SysUtils.h"

#include <string>
#include <string_view>
#include <vector>

struct TLayoutValue {
    enum class TKind { Integer, String, Identifier, Set, StringList };
    TKind Kind = TKind::Integer;
    long long Integer = 0;          // Kind == Integer
    std::string Text;               // String (UTF-8) or Identifier
    std::vector<std::string> Items; // Set (identifiers) or StringList (UTF-8 strings)
};

struct TLayoutProperty {
    std::string Name;
    TLayoutValue Value;
    int Line = 0;
};

struct TLayoutObject {
    std::string Name, ClassName;
    std::vector<TLayoutProperty> Properties; // in file order
    std::vector<TLayoutObject> Children;     // in file order
    int Line = 0;                            // line of its `object` keyword (1-based)
};

// Reads one top-level object; anything but whitespace after its `end` is an error.
// Throws EReadError with a message of the form "Layout line N: <what is wrong>" (N is 1-based).
// Objects nest at most 64 deep and a string holds at most 1 MiB.
TLayoutObject ReadLayout(std::string_view text);
