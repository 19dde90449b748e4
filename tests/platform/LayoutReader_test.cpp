// The stored layout's reader: the sample window's tree, every kind of value, the limits it keeps, and the
// exact message of each malformed layout.
#include "platform/LayoutReader.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using TKind = TLayoutValue::TKind;

// Counted in bytes, 1048576 of them, and shared by the accepted lengths and the ones that must be
// refused, so both sides of the limit move together.
constexpr std::size_t KMiB = std::size_t{1} << 20;

const char* const KSampleLayout = R"(object Form1: TForm1
  Left = 189
  Top = 123
  Caption = 'ФАЙЛЫ'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  OldCreateOrder = False
  BorderIcons = [biSystemMenu, biMinimize, biMaximize]
  PixelsPerInch = 96
  TextHeight = 13
  object Button1: TButton
    Left = 216
    Caption = #1054#1090#1082#1088#1099#1090#1100
    TabOrder = 0
    OnClick = Button1Click
  end
  object Memo1: TMemo
    ScrollBars = ssVertical
    Lines.Strings = (
      'first line'
      'it''s second')
  end
end
)";

// A one-property object, so each case names only the value it is about.
TLayoutValue ReadValueOf(const std::string& valueText)
{
    const TLayoutObject root = ReadLayout("object A: TA\n  P = " + valueText + "\nend\n");
    // ASSERT_EQ needs a function returning void, so the count is a non-fatal check, and the next
    // line guards against calling front() on an empty vector.
    EXPECT_EQ(root.Properties.size(), 1u);
    return root.Properties.empty() ? TLayoutValue{} : root.Properties.front().Value;
}

std::string NestedLayout(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "object O" + std::to_string(i) + ": TPanel\n";
    // One "end" for each header keeps the text balanced, so depth is the one thing a reader can
    // object to.
    for (int i = 0; i < depth; ++i)
        text += "end\n";
    return text;
}

// Returns the first property of that name, or null if there is none. The pointer leads into the
// object's own vector, so the object must outlive it and keep its properties unchanged.
const TLayoutProperty* FindProperty(const TLayoutObject& object, const std::string& name)
{
    for (const TLayoutProperty& property : object.Properties)
        if (property.Name == name)
            return &property;
    return nullptr;
}

TEST(LayoutReader, ReadsTheSampleTree)
{
    const TLayoutObject form = ReadLayout(KSampleLayout);
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.ClassName, "TForm1");
    EXPECT_EQ(form.Line, 1);

    // A dotted name such as Font.Charset stays one flat property name; no nested Font object is
    // expected.
    const std::vector<std::string> names = {"Left",           "Top",         "Caption",       "Color",
                                            "Font.Charset",   "Font.Height", "Font.Name",     "Font.Style",
                                            "OldCreateOrder", "BorderIcons", "PixelsPerInch", "TextHeight"};
    // Must be fatal: the loop and the fixed indices below would read past the end of a shorter
    // vector.
    ASSERT_EQ(form.Properties.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(form.Properties[i].Name, names[i]);
        EXPECT_EQ(form.Properties[i].Line, static_cast<int>(i) + 2);
    }
    EXPECT_EQ(form.Properties[0].Value.Kind, TKind::Integer);
    EXPECT_EQ(form.Properties[0].Value.Integer, 189);
    EXPECT_EQ(form.Properties[2].Value.Kind, TKind::String);
    EXPECT_EQ(form.Properties[2].Value.Text, "ФАЙЛЫ");
    EXPECT_EQ(form.Properties[3].Value.Kind, TKind::Identifier);
    // The reader keeps an identifier as its spelling and doesn't turn a colour name into a number.
    EXPECT_EQ(form.Properties[3].Value.Text, "clBtnFace");
    EXPECT_EQ(form.Properties[5].Value.Integer, -11);
    EXPECT_EQ(form.Properties[6].Value.Text, "Tahoma");
    EXPECT_EQ(form.Properties[7].Value.Kind, TKind::Set);
    // An empty set has no items, so its kind is what tells it from other values with no items.
    EXPECT_TRUE(form.Properties[7].Value.Items.empty());
    EXPECT_EQ(form.Properties[8].Value.Kind, TKind::Identifier);
    // There is no separate kind for booleans here: False arrives as an identifier, to be
    // interpreted by whoever uses the value.
    EXPECT_EQ(form.Properties[8].Value.Text, "False");
    EXPECT_EQ(form.Properties[9].Value.Items,
              (std::vector<std::string>{"biSystemMenu", "biMinimize", "biMaximize"}));

    ASSERT_EQ(form.Children.size(), 2u);
    const TLayoutObject& button = form.Children[0];
    EXPECT_EQ(button.Name, "Button1");
    EXPECT_EQ(button.ClassName, "TButton");
    EXPECT_EQ(button.Line, 14);
    ASSERT_EQ(button.Properties.size(), 4u);
    // The caption is written entirely as decimal character codes, and must come out as the same
    // UTF-8 bytes as the quoted form would give.
    EXPECT_EQ(button.Properties[1].Value.Text, "Открыть");
    EXPECT_EQ(button.Properties[3].Value.Kind, TKind::Identifier);
    // A handler name looks like any other identifier at this stage; the reader doesn't tell events
    // from properties.
    EXPECT_EQ(button.Properties[3].Value.Text, "Button1Click");
    EXPECT_TRUE(button.Children.empty());

    const TLayoutObject& memo = form.Children[1];
    EXPECT_EQ(memo.Line, 20);
    const TLayoutProperty* lines = FindProperty(memo, "Lines.Strings");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->Line, 22);
    EXPECT_EQ(lines->Value.Kind, TKind::StringList);
    EXPECT_EQ(lines->Value.Items, (std::vector<std::string>{"first line", "it's second"}));
}

TEST(LayoutReader, DecodesQuotingCodesAndConcatenation)
{
    // Quoted pieces and # codes that touch form one string, while "+" may join pieces across
    // lines. Inside quotes a doubled quote stands for one, so six quotes in a row are an outer
    // pair around two quotes. The codes 55357 and 56832 are a UTF-16 surrogate pair: 65536 + 61 *
    // 1024 + 512 = 128512, hence the same four bytes as the single code 128512. The NUL case gives
    // its length explicitly, since a plain literal would end at the NUL.
    const struct {
        const char* Value;
        std::string Expected;
    } cases[] = {
        {"''", ""},
        {"'it''s'", "it's"},
        {"''''''", "''"},
        {"'abc'#13#10'def'", "abc\r\ndef"},
        {"#65#$42'c'", "ABc"},
        {"#0'x'", std::string("\0x", 2)},
        {"'a' + 'b'", "ab"},
        {"'a' +\n    'b' +\n    #33", "ab!"},
        {"'a'\n    + 'b'", "ab"},
        {"'ФАЙЛЫ'", "ФАЙЛЫ"},
        {"#1060#1040#1049#1051#1067", "ФАЙЛЫ"},
        {"'Фа'#1049'лы'", "ФаЙлы"},
        {"#128512", "\xF0\x9F\x98\x80"},
        {"#55357#56832", "\xF0\x9F\x98\x80"},
        {"'tab\there'", "tab\there"},
        {"'no // comment { here }'", "no // comment { here }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TLayoutValue value = ReadValueOf(c.Value);
        EXPECT_EQ(value.Kind, TKind::String);
        EXPECT_EQ(value.Text, c.Expected);
    }
}

TEST(LayoutReader, ReadsIntegersInRange)
{
    // Leading zeros don't mean octal, and a sign may stand before "$", so -$10 is -16. The lowest
    // value is written as a subtraction because 9223372036854775808 doesn't fit in a long long
    // before the minus is applied.
    const struct {
        const char* Value;
        long long Expected;
    } cases[] = {
        {"0", 0},
        {"007", 7},
        {"-11", -11},
        {"+5", 5},
        {"$1F", 31},
        {"$ff", 255},
        {"-$10", -16},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", -9223372036854775807LL - 1},
        {"$7FFFFFFFFFFFFFFF", 9223372036854775807LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TLayoutValue value = ReadValueOf(c.Value);
        EXPECT_EQ(value.Kind, TKind::Integer);
        EXPECT_EQ(value.Integer, c.Expected);
    }
}

TEST(LayoutReader, ReadsSetsAndStringLists)
{
    // In a list, strings that merely follow one another are separate items, on one line or
    // several, and "+" is what joins them: 'x' + 'y' followed by 'z'#13#10 gives two items, not
    // three. An empty string still counts as an item. Sets and lists may both run over line
    // breaks.
    const struct {
        const char* Value;
        TKind Kind;
        std::vector<std::string> Items;
    } cases[] = {
        {"[]", TKind::Set, {}},
        {"[ ]", TKind::Set, {}},
        {"[fsBold]", TKind::Set, {"fsBold"}},
        {"[akLeft,akTop , akRight]", TKind::Set, {"akLeft", "akTop", "akRight"}},
        {"[akLeft,\n    akBottom]", TKind::Set, {"akLeft", "akBottom"}},
        {"()", TKind::StringList, {}},
        {"('one')", TKind::StringList, {"one"}},
        {"(\n  'a'\n  ''\n  'c')", TKind::StringList, {"a", "", "c"}},
        {"('a' 'b''s')", TKind::StringList, {"a", "b's"}},
        {"('x' + 'y'\n  'z'#13#10)", TKind::StringList, {"xy", "z\r\n"}},
        {"(\n  'Строка'\n  #1057#1090#1088#1086#1082#1072)", TKind::StringList, {"Строка", "Строка"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TLayoutValue value = ReadValueOf(c.Value);
        // Needed beside the items: "[]" and "()" both have none and differ in kind alone.
        EXPECT_EQ(value.Kind, c.Kind);
        EXPECT_EQ(value.Items, c.Items);
    }
}

TEST(LayoutReader, KeepsNestingAndFileOrder)
{
    // Properties and children are interleaved here, so a property after a child's "end" must go
    // back to the enclosing object: Z belongs to P1, not Inner, and B to Root.
    const TLayoutObject root = ReadLayout("object Root: TForm\n"
                                          "  A = 1\n"
                                          "  object P1: TPanel\n"
                                          "    object Inner: TLabel\n"
                                          "      Caption = 'deep'\n"
                                          "    end\n"
                                          "    Z = 2\n"
                                          "  end\n"
                                          "  B = 3\n"
                                          "  object P2: TPanel\n"
                                          "  end\n"
                                          "  A = 4\n"
                                          "end\n");
    ASSERT_EQ(root.Properties.size(), 3u);
    EXPECT_EQ(root.Properties[0].Name, "A");
    EXPECT_EQ(root.Properties[1].Name, "B");
    EXPECT_EQ(root.Properties[1].Line, 9);
    EXPECT_EQ(root.Properties[2].Name, "A");
    EXPECT_EQ(root.Properties[2].Value.Integer, 4);

    ASSERT_EQ(root.Children.size(), 2u);
    const TLayoutObject& p1 = root.Children[0];
    EXPECT_EQ(p1.Name, "P1");
    EXPECT_EQ(p1.Line, 3);
    ASSERT_EQ(p1.Properties.size(), 1u);
    EXPECT_EQ(p1.Properties[0].Name, "Z");
    ASSERT_EQ(p1.Children.size(), 1u);
    EXPECT_EQ(p1.Children[0].Name, "Inner");
    EXPECT_EQ(p1.Children[0].ClassName, "TLabel");
    EXPECT_EQ(p1.Children[0].Line, 4);
    // at() throws on an empty vector, so a lost caption fails the test instead of reading outside
    // the vector.
    EXPECT_EQ(p1.Children[0].Properties.at(0).Value.Text, "deep");
    EXPECT_EQ(root.Children[1].Name, "P2");
    EXPECT_TRUE(root.Children[1].Properties.empty());
}

TEST(LayoutReader, AcceptsTheDeepestAllowedNesting)
{
    // The deepest layout that is accepted; the TooDeep case below goes one level further, to 65.
    const TLayoutObject root = ReadLayout(NestedLayout(64));
    // Starts at 1 because the outermost object counts as a level.
    int depth = 1;
    const TLayoutObject* node = &root;
    while (!node->Children.empty()) {
        node = &node->Children.front();
        ++depth;
    }
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(node->Name, "O63");
    EXPECT_EQ(node->Line, 64);
}

TEST(LayoutReader, IgnoresLineEndsBlankLinesAndPadding)
{
    const TLayoutObject lf = ReadLayout("object F: TF\n  Left = 1\n  Caption = 'x'\nend\n");
    const TLayoutObject crlf = ReadLayout("\xEF\xBB\xBF\r\n\r\n   object F: TF   \r\n\t\r\n"
                                          "  Left=1\t\r\n\r\n  Caption   =   'x'  \r\n  end  \r\n\r\n  ");
    ASSERT_EQ(crlf.Properties.size(), 2u);
    EXPECT_EQ(crlf.Name, lf.Name);
    EXPECT_EQ(crlf.Line, 3);
    EXPECT_EQ(crlf.Properties[0].Value.Integer, lf.Properties[0].Value.Integer);
    EXPECT_EQ(crlf.Properties[0].Line, 5);
    EXPECT_EQ(crlf.Properties[1].Value.Text, lf.Properties[1].Value.Text);
    EXPECT_EQ(crlf.Properties[1].Line, 7);
}

TEST(LayoutReader, StringLimitIsOneMebibyte)
{
    const std::string half(KMiB / 2, 'x');
    // Exactly the limit is still accepted; StringOverLimit below adds one byte and is refused.
    EXPECT_EQ(ReadValueOf("'" + std::string(KMiB, 'x') + "'").Text.size(), KMiB);
    // The limit applies to the joined string rather than to each piece: two halves make exactly 1
    // MiB.
    EXPECT_EQ(ReadValueOf("'" + half + "' +\n '" + half + "'").Text.size(), KMiB);
    // Code 1060 takes two bytes in UTF-8, so 1048574 + 2 lands on the limit. Counting it as one
    // character would miss the boundary.
    EXPECT_EQ(ReadValueOf("'" + std::string(KMiB - 2, 'x') + "'#1060").Text.size(), KMiB);
}

// Title also becomes part of the GoogleTest test name, so it must be unique among the cases and
// hold nothing but ASCII letters, digits and underscores.
struct TErrorCase {
    const char* Title;
    std::string Text;
    std::string Message;
};

// Carries no state of its own; it ties the table of cases to the test body, which gets its case
// through GetParam().
class LayoutReaderError : public testing::TestWithParam<TErrorCase> {};

TEST_P(LayoutReaderError, FailsWithLineAndReason)
{
    try {
        // The tree is dropped, since a correct reader throws before returning one.
        ReadLayout(GetParam().Text);
        FAIL() << "no EReadError";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), GetParam().Message);
        // Compares the characters of the class name; EXPECT_EQ on two C strings would compare
        // their addresses.
        EXPECT_STREQ(e.ClassName(), "EReadError");
    }
}

std::string Prop(const std::string& value)
{
    return "object A: TA\n  Left = 1\n  P = " + value + "\nend\n";
}

const TErrorCase KErrorCases[] = {
    {"Empty", "", "Layout line 1: expected 'object' at the start of the layout, found the end of the layout"},
    {"NotAnObject", "\n\nLeft = 1\n",
     "Layout line 3: expected 'object' at the start of the layout, found 'Left'"},
    {"UnterminatedString", Prop("'abc"), "Layout line 3: unterminated string"},
    {"UnterminatedAtEof", "object A: TA\n  P = 'abc''", "Layout line 2: unterminated string"},
    {"UnterminatedBeforeCrLf", "object A: TA\r\n  P = 'abc\r\nend\r\n", "Layout line 2: unterminated string"},
    {"LoneCrInString", Prop("'a\rb'"), "Layout line 3: unterminated string"},
    {"UnterminatedPiece", Prop("'abc'#13'de"), "Layout line 3: unterminated string"},
    {"StringOverLimit", Prop("'" + std::string(KMiB + 1, 'x') + "'"),
     "Layout line 3: string is longer than 1 MiB"},
    {"ConcatOverLimit", Prop("'" + std::string(KMiB, 'x') + "' +\n  'y'"),
     "Layout line 3: string is longer than 1 MiB"},
    {"CodeOverLimit", Prop("'" + std::string(KMiB - 1, 'x') + "'#1060"),
     "Layout line 3: string is longer than 1 MiB"},
    {"InvalidUtf8", Prop("'\xD0'"), "Layout line 3: string is not valid UTF-8"},
    {"OverlongUtf8", Prop("'\xC0\xAF'"), "Layout line 3: string is not valid UTF-8"},
    {"CodeWithoutDigits", Prop("'a'#'b'"), "Layout line 3: expected a character code after '#'"},
    {"CodeOutOfRange", Prop("#1114112"), "Layout line 3: character code out of range"},
    {"HugeCode", Prop("#99999999999999999999999"), "Layout line 3: character code out of range"},
    {"LoneHighSurrogate", Prop("#55357'x'"), "Layout line 3: unpaired surrogate character code"},
    {"HighThenNonLowSurrogate", Prop("#55357#65"), "Layout line 3: unpaired surrogate character code"},
    {"LoneLowSurrogate", Prop("#56832"), "Layout line 3: unpaired surrogate character code"},
    {"MissingEnd", "object A: TA\n  Left = 1\n  object B: TB\n  end\n",
     "Layout line 1: missing 'end' for object 'A'"},
    {"MissingInnerEnd", "object A: TA\n  object B: TB\n    Top = 2\n",
     "Layout line 2: missing 'end' for object 'B'"},
    {"StrayWord", "object A: TA\nend\n  x\n", "Layout line 3: stray text after the final 'end', found 'x'"},
    {"StrayOnEndLine", "object A: TA\nend end\n",
     "Layout line 2: stray text after the final 'end', found 'end'"},
    {"SecondObject", "object A: TA\nend\nobject B: TB\nend\n",
     "Layout line 3: stray text after the final 'end', found 'object'"},
    {"BadCharacter", Prop("@"), "Layout line 3: unexpected character '@'"},
    {"ControlCharacter", Prop("\x01"), "Layout line 3: unexpected control character #1"},
    {"UnquotedCyrillic", Prop("ФАЙЛЫ"), "Layout line 3: non-ASCII character outside a quoted string"},
    {"TrailingDot", "object A: TA\n  Font. = 1\nend\n", "Layout line 2: unexpected character '.'"},
    {"TooDeep", NestedLayout(65), "Layout line 65: objects are nested deeper than 64 levels"},
    {"Overflow", Prop("9223372036854775808"), "Layout line 3: integer out of range"},
    {"NegativeOverflow", Prop("-9223372036854775809"), "Layout line 3: integer out of range"},
    {"HexOverflow", Prop("$10000000000000000"), "Layout line 3: integer out of range"},
    {"HexWithoutDigits", Prop("$"), "Layout line 3: expected hexadecimal digits after '$'"},
    {"Float", Prop("1.5"), "Layout line 3: floating-point values are not supported"},
    {"FloatExponent", Prop("-2e3"), "Layout line 3: floating-point values are not supported"},
    {"DigitsThenLetters", Prop("12px"), "Layout line 3: invalid number"},
    {"MissingEquals", "object A: TA\n  Left 5\nend\n",
     "Layout line 2: expected '=' after property name, found a number"},
    {"EqualsOnNextLine", "object A: TA\n  Left\n  = 5\nend\n",
     "Layout line 2: expected '=' after property name, found the end of the line"},
    {"ValueOnNextLine", "object A: TA\n  Left =\n    5\nend\n", "Layout line 2: expected a value after '='"},
    {"SymbolAsValue", Prop(")"), "Layout line 3: expected a value after '=', found ')'"},
    {"TwoOnOneLine", "object A: TA\n  Left = 1 Top = 2\nend\n",
     "Layout line 2: expected a new line after the value, found 'Top'"},
    {"PropertyOnHeaderLine", "object A: TA Left = 1\nend\n",
     "Layout line 1: expected a new line after the object header, found 'Left'"},
    {"NumberAsProperty", "object A: TA\n  5 = 1\nend\n",
     "Layout line 2: expected a property, 'object' or 'end', found a number"},
    {"NoObjectName", "object TForm1\nend\n",
     "Layout line 1: expected ':' after the object name, found the end of the line"},
    {"DottedObjectName", "object A.B: TA\nend\n",
     "Layout line 1: expected an object name after 'object', found 'A.B'"},
    {"NoClassName", "object A:\nend\n",
     "Layout line 1: expected a class name after ':', found the end of the line"},
    {"Inherited", "inherited Form1: TForm1\nend\n", "Layout line 1: 'inherited' objects are not supported"},
    {"InlineChild", "object A: TA\n  inline F: TFrame1\n  end\nend\n",
     "Layout line 2: 'inline' objects are not supported"},
    {"SetTrailingComma", Prop("[a, ]"), "Layout line 3: expected an identifier in the set, found ']'"},
    {"SetOfNumbers", Prop("[1]"), "Layout line 3: expected an identifier in the set, found a number"},
    {"SetMissingComma", Prop("[a b]"), "Layout line 3: expected ',' or ']' in the set, found 'b'"},
    {"UnclosedSet", "object A: TA\n  S = [a, b\nend\n",
     "Layout line 3: expected ',' or ']' in the set, found 'end'"},
    {"ListOfNumbers", Prop("('a' 5)"), "Layout line 3: expected a string or ')' in the list, found a number"},
    {"UnclosedList", "object A: TA\n  L = (\n    'a'\n",
     "Layout line 3: expected a string or ')' in the list, found the end of the layout"},
    {"PlusWithoutString", "object A: TA\n  C = 'a' +\nend\n",
     "Layout line 3: expected a string after '+', found 'end'"},
    {"BinaryData", Prop("{0A0B}"), "Layout line 3: unexpected character '{'"},
    {"CollectionItems", Prop("<>"), "Layout line 3: unexpected character '<'"},
};

// Naming tests by title lets a failure or a filter point at one case, where GoogleTest would
// otherwise number them by position, shifting whenever a case is inserted.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutReaderError, testing::ValuesIn(KErrorCases),
                         [](const testing::TestParamInfo<TErrorCase>& param) { return param.param.Title; });

// Every cut of a valid layout is a valid input too; none may escape as anything but EReadError.
TEST(LayoutReader, EveryTruncationReadsOrFailsCleanly)
{
    // Cuts are made by byte, so some fall inside a two-byte Cyrillic letter, a quoted string, a
    // character code or a keyword.
    const std::string sample = KSampleLayout;
    // Two lengths are expected to read: the full text, and the text without its last line break.
    // One byte less leaves "en", which closes nothing.
    std::size_t accepted = 0;
    // The bound is inclusive, so both the empty text and the whole sample are tried.
    for (std::size_t length = 0; length <= sample.size(); ++length) {
        try {
            // The view isn't followed by a NUL at the cut; the sample's next byte is there, so the
            // reader must stop by length. The view borrows from the local string, which outlives
            // the call.
            ReadLayout(std::string_view(sample).substr(0, length));
            ++accepted;
        } catch (const EReadError& e) {
            // Searching backwards from position 0 can match nowhere but at the start, so a result
            // of 0 means that the message begins with this prefix. An exception of an unrelated
            // type isn't caught here and fails the test.
            EXPECT_EQ(e.Message().rfind("Layout line ", 0), 0u) << e.Message();
        }
    }
    // Only the cuts at or after the final "end" hold a whole layout.
    EXPECT_EQ(accepted, 2u);
}

} // namespace
