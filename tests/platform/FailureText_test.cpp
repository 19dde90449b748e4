// The texts of failures: the full-stop rule, the title rule and the last-resort display. Rules on bytes of
// the system's code page, the same in every backend.
#include "platform/CodePage.h"
#include "platform/Forms.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

// The last byte decides. A space (20 hex), a quote (22) and a closing parenthesis (29) sort below
// the dot (2E) and get no stop, while digits and letters sort above it and do. An empty message
// has no last byte and stays empty.
TEST(FailureText, AddsAFullStopWhenTheLastCharacterComparesGreaterThanADot)
{
    struct Row {
        std::string Message;
        std::string Shown;
    };
    const bool utf8 = TCodePage::System().IsUtf8();
    // Both forms end in the byte BB, which is above 2E only when compared as unsigned; as a signed
    // char it would be negative and the stop would be lost.
    const std::string closingQuote = utf8 ? "\xC2\xBB" : "\xBB"; // » in UTF-8 or a single-byte Cyrillic set
    const Row rows[] = {
        {"Text exceeds memo capacity", "Text exceeds memo capacity."},
        {"Ends in a dot.", "Ends in a dot."},
        {"Cannot open file \"/x\"", "Cannot open file \"/x\""},
        {"(in parentheses)", "(in parentheses)"},
        {"Cannot create file \"/x\". ", "Cannot create file \"/x\". "},
        {"digit 7", "digit 7."},
        {"closing " + closingQuote, "closing " + closingQuote + "."},
        {"", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FailureText(r.Message), r.Shown) << r.Message;
}

TEST(TitleFromExeName, TakesTheFileNameUpToItsFirstDotWithTheRestInLowerCase)
{
    struct Row {
        const char* Path;
        const char* Title;
    };
    // Dots in directories do not count, so "/dots.d/PROGRAM" keeps its whole name, while a leading
    // dot in the file name leaves an empty title.
    const Row rows[] = {
        {"C:/Program/EDITOR.EXE", "Editor"},
        {"/usr/bin/fayly", "Fayly"},
        {"/opt/my.App.tar.gz", "My"},
        {"/x/a", "A"},
        {"/dots.d/PROGRAM", "Program"},
        {"/x/\xD0\xA0\xD0\x95\xD0\x94.exe", "\xD0\xA0\xD0\xB5\xD0\xB4"},
        {"/x/.hidden", ""},
    };
    for (const Row& r : rows) {
        if (!TCodePage::System().IsUtf8() && std::string_view(r.Path).find('\xD0') != std::string_view::npos)
            continue; // Cyrillic UTF-8 bytes mean other letters in a single-byte code page
        EXPECT_EQ(TitleFromExeName(r.Path), r.Title) << r.Path;
    }
    // A long name is cut to 255 bytes.
    EXPECT_EQ(TitleFromExeName("/x/" + std::string(300, 'A')).size(), 255U);
}

TEST(StartupFailureText, NamesClassModuleAndAddressThenTheMessage)
{
    const EReadError e("Layout line 3: class TNothing not found");
    const std::string text = StartupFailureText(e, "/usr/bin/fayly");
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_TRUE(first.starts_with("Exception EReadError in module fayly at ")) << first;
    EXPECT_TRUE(first.ends_with(".")) << first;
    // The address always fills 16 characters, so the line's length does not depend on its value.
    EXPECT_EQ(first.size(), std::string("Exception EReadError in module fayly at .").size() + 16);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "Layout line 3: class TNothing not found.");
    // The exception was only constructed here, never thrown, yet it already has an address.
    EXPECT_NE(e.ExceptAddr(), nullptr);
    // Two separate exceptions are formatted; the fixed address width puts the line break at the
    // same offset in both.
    EXPECT_EQ(StartupFailureText(EReadError("Done."), "f")
                  .substr(StartupFailureText(EReadError("Done."), "f").find('\n') + 1),
              "Done.");
}

} // namespace
