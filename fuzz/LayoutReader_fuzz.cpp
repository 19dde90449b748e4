// The stored-layout reader on any input: a tree or an EReadError naming a line of the input, never a
// crash, a hang or another exception. A tree it gives, written out again, reads back as the same tree.
#include "FuzzCheck.h"
#include "platform/LayoutReader.h"
#include "platform/Unicode_p.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The root counts as level 1, so a tree of 64 levels passes and a 65th fails. This must not be
// lower than the reader's own limit, or good trees would be reported.
constexpr int KMaxDepth = 64;
// 1 << 20 is 1048576, counted in bytes and not in characters.
constexpr std::size_t KMaxString = std::size_t{1} << 20;

void CheckText(const std::string& s)
{
    FuzzCheck(s.size() <= KMaxString, "a string holds at most 1 MiB");
    FuzzCheck(IsValidUtf8(s), "a string is valid UTF-8");
}

// Walks the tree depth first. The depth is checked before anything else, so the recursion itself
// ends at the first level too deep.
void CheckTree(const TLayoutObject& object, int depth)
{
    FuzzCheck(depth <= KMaxDepth, "objects nest at most 64 deep");
    FuzzCheck(object.Line >= 1, "an object's line is 1-based");
    int last = object.Line;
    for (const TLayoutProperty& p : object.Properties) {
        FuzzCheck(p.Line > last, "properties stand on lines of their own, in file order");
        last = p.Line;
        if (p.Value.Kind == TLayoutValue::TKind::String)
            CheckText(p.Value.Text);
        if (p.Value.Kind == TLayoutValue::TKind::StringList)
            std::for_each(p.Value.Items.begin(), p.Value.Items.end(), CheckText);
    }
    // Back to the header: children are ordered against it and each other, not against the
    // properties.
    last = object.Line;
    for (const TLayoutObject& child : object.Children) {
        FuzzCheck(child.Line > last, "children follow their parent's header, in file order");
        last = child.Line;
        CheckTree(child, depth + 1);
    }
}

// A string as the reader reads it: quoted pieces, CR and LF as character codes between them.
void WriteString(std::string& out, std::string_view s)
{
    // True while a quoted piece is unfinished. The text a'b, CR, LF, c comes out as
    // 'a''b'#13#10'c': the break closes the piece, and the next plain character opens another.
    bool open = false;
    for (char c : s) {
        if (c == '\r' || c == '\n') {
            if (open)
                out += '\'';
            open = false;
            out += c == '\r' ? "#13" : "#10";
            continue;
        }
        if (!open)
            out += '\'';
        open = true;
        out += c;
        if (c == '\'')
            out += '\'';
    }
    // An empty string still needs its two quotes to be a value. One that ends in a break has its
    // last piece closed already and gets nothing more.
    if (open || s.empty())
        out += s.empty() ? "''" : "'";
}

// Names, identifiers and set items go out as they are, with no quoting, so the round trip holds
// only if the reader accepts each one again in the same place.
void WriteObject(std::string& out, const TLayoutObject& object)
{
    out += "object " + object.Name + ": " + object.ClassName + "\n";
    for (const TLayoutProperty& p : object.Properties) {
        out += p.Name + " = ";
        const TLayoutValue& v = p.Value;
        switch (v.Kind) {
        case TLayoutValue::TKind::Integer:
            out += std::to_string(v.Integer);
            break;
        case TLayoutValue::TKind::Identifier:
            out += v.Text;
            break;
        case TLayoutValue::TKind::String:
            WriteString(out, v.Text);
            break;
        case TLayoutValue::TKind::Set:
            out += '[';
            for (std::size_t i = 0; i < v.Items.size(); ++i)
                out += (i == 0 ? "" : ", ") + v.Items[i];
            out += ']';
            break;
        case TLayoutValue::TKind::StringList:
            out += '(';
            // The newline keeps the items apart: 'a' and 'b' written side by side would be 'a''b',
            // the spelling of the single string a'b.
            for (const std::string& item : v.Items) {
                out += '\n';
                WriteString(out, item);
            }
            out += ')';
            break;
        }
        out += '\n';
    }
    for (const TLayoutObject& child : object.Children)
        WriteObject(out, child);
    out += "end\n";
}

// Compares every field whatever the kind, so the ones a kind doesn't use must also come out equal
// from both reads.
bool SameValue(const TLayoutValue& a, const TLayoutValue& b)
{
    return a.Kind == b.Kind && a.Integer == b.Integer && a.Text == b.Text && a.Items == b.Items;
}

// Line is left out on purpose, since WriteObject lays the text out anew and the numbers may
// differ. The four-iterator std::equal also compares lengths, so a lost property or child counts
// as a difference.
bool SameTree(const TLayoutObject& a, const TLayoutObject& b)
{
    return a.Name == b.Name && a.ClassName == b.ClassName &&
           std::equal(a.Properties.begin(), a.Properties.end(), b.Properties.begin(), b.Properties.end(),
                      [](const TLayoutProperty& x, const TLayoutProperty& y) {
                          return x.Name == y.Name && SameValue(x.Value, y.Value);
                      }) &&
           std::equal(a.Children.begin(), a.Children.end(), b.Children.begin(), b.Children.end(), SameTree);
}

// "Layout line N: what", N a line of the input.
void CheckError(const EReadError& e, std::string_view text)
{
    constexpr std::string_view prefix = "Layout line ";
    const std::string& m = e.Message();
    FuzzCheck(m.starts_with(prefix), "the error names a line");
    std::size_t i = prefix.size();
    std::size_t line = 0;
    // A text of n bytes has at most n + 1 lines, so the loop stops once the number is past that,
    // which keeps it from overflowing. For 3 bytes and "123" it stops at 12, and the leftover 3
    // fails the ": " check.
    for (; i < m.size() && m[i] >= '0' && m[i] <= '9' && line <= text.size() + 1; ++i)
        line = line * 10 + static_cast<std::size_t>(m[i] - '0');
    // With no digits at all line stays 0, which passes here and fails the range check below.
    FuzzCheck(m.compare(i, 2, ": ") == 0 && m.size() > i + 2, "the error reads 'Layout line N: what'");
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    FuzzCheck(line >= 1 && line <= lines, "the error's line is a line of the input");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TLayoutObject tree;
    try {
        // Only EReadError is caught; any other exception leaves the function and ends the run as a
        // crash.
        tree = ReadLayout(text);
    } catch (const EReadError& e) {
        CheckError(e, text);
        return 0;
    }
    CheckTree(tree, 1);
    std::string written;
    WriteObject(written, tree);
    try {
        FuzzCheck(SameTree(ReadLayout(written), tree), "the tree written out reads back the same");
    } catch (const EReadError& e) {
        // Refusing the input was a fair answer, but refusing the written tree is a failure. The
        // reader's message is printed first because FuzzFail aborts.
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        FuzzFail("the tree written out reads back");
    }
    return 0;
}
