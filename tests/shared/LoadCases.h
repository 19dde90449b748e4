#pragma once
// The tables of loads that every build runs: the file's bytes, the memo's text before, the text it shows
// after, and whether loading changed the memo; and the files the memo cannot hold.

#include "platform/StdCtrls.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TLoadCase {
    const char* Title;
    std::string File, Before, Shown;
    bool Changed;
};

inline const std::vector<TLoadCase>& LoadCases()
{
    using namespace std::string_literals;
    static const std::vector<TLoadCase> cases{
        {"empty file, filled memo", "", "text", "", true},
        {"empty file, empty memo", "", "", "", false},
        {"LF breaks", "one\ntwo\nthree", "", "one\r\ntwo\r\nthree", true},
        {"lone CR", "one\rtwo", "x", "one\r\ntwo", true},
        {"final break kept", "one\r\ntwo\r\n", "", "one\r\ntwo\r\n", true},
        {"no final break added", "one\r\ntwo", "", "one\r\ntwo", true},
        {"NUL bytes kept, or the text cut at the first where the memo cannot hold one", "before\0after\n"s,
         "x", TMemo::KeepsNul() ? "before\0after\r\n"s : "before"s, true},
        {"byte-order mark is text", "\xEF\xBB\xBFtext\r\n", "", "\xEF\xBB\xBFtext\r\n", true},
        {"equal text leaves the memo alone", "one\ntwo", "one\r\ntwo", "one\r\ntwo", false},
    };
    return cases;
}

// A file too big for a memo of MaxLength characters (0: the memo's own limit), the file made Size bytes
// long (sparse) where Size is not 0.
struct TCapacityCase {
    const char* Title;
    std::size_t MaxLength;
    std::uintmax_t Size;
    std::string File;
};

inline const std::vector<TCapacityCase>& CapacityCases()
{
    static const std::vector<TCapacityCase> cases{
        {"larger than the capacity", 16, 0, std::string(17, 'x')},
        {"larger once breaks are CR LF", 16, 0, "1\n2\n3\n4\n5\n67"},
        {"sparse, 2 GiB", 0, std::uintmax_t{2} << 30, ""},
        {"sparse, 4 GiB + 1", 0, (std::uintmax_t{4} << 30) + 1, ""},
    };
    return cases;
}
