#pragma once
// The character sets the code page and its conversions are tested in, each kind of set among them:
// UTF-8, single-byte sets, and multi-byte sets that the system's decoder walks.

#include <gtest/gtest.h>
#include <string>

namespace testsupport {

inline auto Charsets()
{
    return testing::Values("UTF-8", "CP1251", "KOI8-R", "CP866", "EUC-JP", "GB18030", "SHIFT_JIS");
}

// A set's name as a test's name, which takes no '-'.
inline std::string CharsetTestName(const testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    std::erase(name, '-');
    return name;
}

} // namespace testsupport
