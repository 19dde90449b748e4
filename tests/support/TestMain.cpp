// Test entry: every in-process test runs on Qt's offscreen platform unless the caller chose one. Under
// FAYLY_TEST_LOCALE (ru_RU.CP1251, ...) it runs in that locale, from the build's own compiled locales, and
// expects the code page the locale's name gives.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (const char* locale = std::getenv("FAYLY_TEST_LOCALE")) {
        const std::string name = locale;
        setenv("LC_ALL", locale, 1);
        setenv("LOCPATH", FAYLY_TEST_LOCPATH, 1);
        setenv("FAYLY_EXPECT_CODEPAGE", name.substr(name.find('.') + 1).c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
