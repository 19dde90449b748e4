// The layout's strings are UTF-8 whatever the code page; the memo's lines reach it as text of the code
// page of the run (the suite runs again under ru_RU.CP1251 and ru_RU.KOI8-R).
#include "platform/CodePage.h"
#include "platform/LayoutReader.h"
#include "platform/StdCtrls.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <string_view>

namespace {

TEST(LayoutText, MemoTextIsInTheCodePageOfTheRun)
{
    struct {
        std::string_view Set;
        std::string_view Bytes;
    } const cases[] = {
        {"UTF-8", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB\r\n\xC3\xBC"
                  "ber"},
        {"CP1251", "\xD4\xC0\xC9\xCB\xDB\r\n?ber"}, // no "ü" in either
        {"KOI8-R", "\xE6\xE1\xEA\xEC\xF9\r\n?ber"},
    };
    const std::string& set = TCodePage::System().Name();
    const auto* expected =
        std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) { return c.Set == set; });
    if (expected == std::end(cases))
        GTEST_SKIP() << "no bytes written down for " << set;

    const TLayoutObject layout = ReadLayout("object Memo1: TMemo\n"
                                            "  Lines.Strings = (\n"
                                            "    'ФАЙЛЫ'\n"
                                            "    'über')\n"
                                            "end\n");
    ASSERT_EQ(layout.Properties.size(), 1u);
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetProperty("Lines.Strings", layout.Properties[0].Value));
    EXPECT_EQ(memo.GetText(), expected->Bytes) << set;
}

} // namespace
