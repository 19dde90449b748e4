#pragma once
// The table of loads that every build runs: the file's bytes, the memo's text before, the text it shows
// after, and whether loading changed the memo.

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
        {"NUL cuts the text", "before\0after\n"s, "x", "before", true},
        {"byte-order mark is text", "\xEF\xBB\xBFtext\r\n", "", "\xEF\xBB\xBFtext\r\n", true},
        {"equal text leaves the memo alone", "one\ntwo", "one\r\ntwo", "one\r\ntwo", false},
    };
    return cases;
}
