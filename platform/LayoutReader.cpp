// The stored layout's reader: the text form of a window's objects, properties and values, read into a
// tree of TLayoutObject, every malformed input refused with its line and what was wrong.
//
//   characters and UTF-8     IsAlpha .. Utf8Length
//   TLexer                   the tokens: names, numbers, strings with their codes, symbols; line counts
//   TParser                  objects, properties and each kind of value, within the nesting and size limits
//   ReadLayout               the public entry
#include "platform/LayoutReader.h"

#include "platform/Unicode_p.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// Turns layout text into an owned tree in one forward pass, without backtracking. The parser holds
// one current token and pulls the next from the lexer once that one is used, so a token's contents
// must be taken before advancing. The format depends on lines: the lexer skips line breaks but
// stamps tokens with their line, and the parser compares that with the previous token's line to
// see where a header or property stops. The first error throws, so a partial tree is never
// returned. The two limits bound the recursion and the size of one string.
constexpr int KMaxDepth = 64;
// Counted in bytes of UTF-8, not in characters; a string of exactly this size is still accepted.
constexpr std::size_t KMaxString = std::size_t{1} << 20;

// Keywords have no kind of their own: 'object' and 'end' arrive as identifiers, and the parser
// recognises them by where they stand.
enum class TTokenKind { End, Identifier, Integer, String, Symbol };

// Only the field that belongs to Kind carries a value. A default token is the end of input, which
// Next relies on when the text runs out.
struct TToken {
    TTokenKind Kind = TTokenKind::End;
    std::size_t Line = 1;
    std::string Text; // identifier name or string bytes
    long long Integer = 0;
    char Symbol = 0;
};

// Since it cannot return, a function with a result may end in a call to it, as TLexer::Next does.
[[noreturn]] void Fail(std::size_t line, const std::string& what)
{
    throw EReadError("Layout line " + std::to_string(line) + ": " + what);
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Gives -1 for a character that is no digit, which is how the number loops find the end of their
// digits.
int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int DigitValue(char c, int base)
{
    return base == 16 ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
}

// Folds only ASCII letters, so the result does not depend on the locale: "OBJECT" matches
// "object".
bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Expects a code point up to 0x10FFFF that is no surrogate; LexString makes sure of both before
// calling. For example 1054 (0x41E) takes the two-byte branch: 0xC0 | 16 gives D0 and 0x80 | 0x1E
// gives 9E.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Its thresholds must stay the same as those of AppendUtf8, because the size limit is checked with
// this length before the bytes are written.
std::size_t Utf8Length(std::uint32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

class TLexer {
public:
    explicit TLexer(std::string_view text) : FText(text)
    {
        // A UTF-8 byte order mark is passed over here, since its bytes would otherwise be refused
        // as non-ASCII characters.
        if (FText.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
    }

    // Picks the token's kind from its first character, with one more looked at for a sign. At the
    // end of the text it returns an End token, and does so again on further calls.
    TToken Next()
    {
        SkipBlanks();
        TToken token;
        token.Line = FLine;
        if (FPos >= FText.size())
            return token;
        const char c = FText[FPos];
        if (IsAlpha(c))
            return LexIdentifier(std::move(token));
        // A sign belongs to a number only when a digit or '$' follows at once. Otherwise '+' falls
        // through to the symbols, where it joins strings, and a lone '-' is refused.
        if (IsDigit(c) || c == '$' ||
            ((c == '-' || c == '+') && FPos + 1 < FText.size() &&
             (IsDigit(FText[FPos + 1]) || FText[FPos + 1] == '$')))
            return LexInteger(std::move(token));
        if (c == '\'' || c == '#')
            return LexString(std::move(token));
        if (std::string_view(":=[](),+").find(c) != std::string_view::npos) {
            ++FPos;
            token.Kind = TTokenKind::Symbol;
            token.Symbol = c;
            return token;
        }
        // Plain char may be signed, so the byte is made unsigned before it is compared with 0x80.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            Fail(FLine, "non-ASCII character outside a quoted string");
        if (byte < 0x20 || byte == 0x7F)
            Fail(FLine, "unexpected control character #" + std::to_string(byte));
        Fail(FLine, std::string("unexpected character '") + c + "'");
    }

private:
    // Only LF advances the line count; CR is an ordinary blank, so a CR LF pair counts once.
    void SkipBlanks()
    {
        while (FPos < FText.size()) {
            const char c = FText[FPos];
            if (c == '\n')
                ++FLine;
            else if (c != ' ' && c != '\t' && c != '\r')
                return;
            ++FPos;
        }
    }

    // Dots join name parts only when a part follows: "Font.Name" is one token, "Font." is not.
    TToken LexIdentifier(TToken token)
    {
        const std::size_t start = FPos;
        for (;;) {
            while (FPos < FText.size() && (IsAlpha(FText[FPos]) || IsDigit(FText[FPos])))
                ++FPos;
            if (FPos + 1 < FText.size() && FText[FPos] == '.' && IsAlpha(FText[FPos + 1]))
                ++FPos;
            else
                break;
        }
        token.Kind = TTokenKind::Identifier;
        token.Text = std::string(FText.substr(start, FPos - start));
        return token;
    }

    // Next has already checked that a digit or '$' follows a sign, so the reads after the sign
    // stay inside the text.
    TToken LexInteger(TToken token)
    {
        bool negative = false;
        if (FText[FPos] == '-' || FText[FPos] == '+')
            negative = FText[FPos++] == '-';
        int base = 10;
        if (FText[FPos] == '$') {
            base = 16;
            ++FPos;
        }
        // The magnitude of the smallest long long is one past the largest.
        const unsigned long long limit =
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1u : 0u);
        const auto ubase = static_cast<unsigned long long>(base);
        unsigned long long magnitude = 0;
        std::size_t digits = 0;
        for (int d; FPos < FText.size() && (d = DigitValue(FText[FPos], base)) >= 0; ++FPos, ++digits) {
            const auto ud = static_cast<unsigned long long>(d);
            // Tests before multiplying, so the magnitude cannot overflow. With the positive limit
            // 9223372036854775807 and 922337203685477580 read so far, a 7 passes, as (limit - 7) /
            // 10 is that same number, while an 8 gives one less and is refused.
            if (magnitude > (limit - ud) / ubase)
                Fail(FLine, "integer out of range");
            magnitude = magnitude * ubase + ud;
        }
        // Reached only after '$': a decimal number is known to start with a digit.
        if (digits == 0)
            Fail(FLine, "expected hexadecimal digits after '$'");
        // A number must end at a character that could not continue it, so "12ab" is one error here
        // and not a number followed by a name.
        if (FPos < FText.size()) {
            const char c = FText[FPos];
            if (base == 10 && (c == '.' || c == 'e' || c == 'E'))
                Fail(FLine, "floating-point values are not supported");
            if (IsAlpha(c) || IsDigit(c) || c == '.')
                Fail(FLine, "invalid number");
        }
        token.Kind = TTokenKind::Integer;
        // The magnitude of the smallest value does not fit in a long long, so it cannot be
        // converted and then negated; that one case is assigned directly.
        if (!negative)
            token.Integer = static_cast<long long>(magnitude);
        else if (magnitude == limit)
            token.Integer = std::numeric_limits<long long>::min();
        else
            token.Integer = -static_cast<long long>(magnitude);
        return token;
    }

    // Quoted pieces and #codes written without a space between them make one string.
    TToken LexString(TToken token)
    {
        token.Kind = TTokenKind::String;
        std::string& out = token.Text;
        while (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#')) {
            if (FText[FPos] == '\'') {
                AppendQuoted(out, token.Line);
                continue;
            }
            std::uint32_t cp = ReadCode();
            // Two adjacent codes can form a UTF-16 surrogate pair: #$D83D#$DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. A half without its partner is an error, as it has no
            // valid UTF-8 form.
            if (cp >= 0xD800 && cp <= 0xDBFF && FPos < FText.size() && FText[FPos] == '#') {
                const std::uint32_t low = ReadCode();
                if (low < 0xDC00 || low > 0xDFFF)
                    Fail(FLine, "unpaired surrogate character code");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                Fail(FLine, "unpaired surrogate character code");
            }
            if (out.size() + Utf8Length(cp) > KMaxString)
                Fail(token.Line, "string is longer than 1 MiB");
            AppendUtf8(out, cp);
        }
        return token;
    }

    // Appends one quoted piece to what the token already holds. A doubled quote stands for one, so
    // 'it''s' yields it's.
    void AppendQuoted(std::string& out, std::size_t line)
    {
        ++FPos;
        const std::size_t start = out.size();
        for (;;) {
            // A piece may not cross a line break, which also keeps FLine right, since line breaks
            // are counted only between tokens.
            if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r')
                Fail(line, "unterminated string");
            const char c = FText[FPos++];
            if (c == '\'') {
                if (FPos < FText.size() && FText[FPos] == '\'')
                    ++FPos;
                else
                    break;
            }
            if (out.size() >= KMaxString)
                Fail(line, "string is longer than 1 MiB");
            out += c;
        }
        // Checks just the bytes this piece added, so a multi-byte character cannot be split
        // between two pieces.
        if (!IsValidUtf8(std::string_view(out).substr(start)))
            Fail(line, "string is not valid UTF-8");
    }

    // "#1054" or "#$41"; digits beyond the Unicode range stop counting but are still consumed.
    std::uint32_t ReadCode()
    {
        ++FPos;
        int base = 10;
        if (FPos < FText.size() && FText[FPos] == '$') {
            base = 16;
            ++FPos;
        }
        std::uint32_t cp = 0;
        std::size_t digits = 0;
        bool tooLarge = false;
        for (int d; FPos < FText.size() && (d = DigitValue(FText[FPos], base)) >= 0; ++FPos, ++digits) {
            // Once the value passes 0x10FFFF it is no longer updated. Before that, one more step
            // reaches at most 0x10FFFF * 16 + 15, which fits in 32 bits.
            if (!tooLarge)
                cp = cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
            tooLarge = tooLarge || cp > 0x10FFFF;
        }
        if (digits == 0)
            Fail(FLine, "expected a character code after '#'");
        if (tooLarge)
            Fail(FLine, "character code out of range");
        return cp;
    }

    // A view, not a copy: the caller's text must outlive the lexer. Tokens copy what they need
    // from it.
    std::string_view FText;
    std::size_t FPos = 0;
    std::size_t FLine = 1;
};

class TParser {
public:
    explicit TParser(std::string_view text) : FLexer(text) {}

    // Reads the first token, then one object, and requires the input to end there. The unsupported
    // object words are tried first so that they get their own message instead of the general one.
    TLayoutObject Run()
    {
        Advance();
        if (!IsWord("object")) {
            RejectUnsupportedObject();
            Fail(FToken.Line, "expected 'object' at the start of the layout, found " + Describe());
        }
        TLayoutObject root = ReadObject(1);
        if (FToken.Kind != TTokenKind::End)
            Fail(FToken.Line, "stray text after the final 'end', found " + Describe());
        return root;
    }

private:
    // Records the line of the token being left before replacing it; the line checks below depend
    // on this order.
    void Advance()
    {
        FLastLine = FToken.Line;
        FToken = FLexer.Next();
    }

    bool IsWord(std::string_view word) const
    {
        return FToken.Kind == TTokenKind::Identifier && SameWord(FToken.Text, word);
    }

    bool IsSymbol(char c) const { return FToken.Kind == TTokenKind::Symbol && FToken.Symbol == c; }

    // Parts of one header or one property line must not wrap to the next line.
    bool OnLastLine() const { return FToken.Kind != TTokenKind::End && FToken.Line == FLastLine; }

    // At the end of input, point at the last line that had content.
    std::size_t ErrorLine() const { return FToken.Kind == TTokenKind::End ? FLastLine : FToken.Line; }

    // For a part missing from the current line: blame that line, not the one that follows.
    std::size_t LineEndLine() const { return OnLastLine() ? FToken.Line : FLastLine; }
    std::string DescribeOnLine() const { return OnLastLine() ? Describe() : "the end of the line"; }

    std::string Describe() const
    {
        switch (FToken.Kind) {
        case TTokenKind::End:
            return "the end of the layout";
        case TTokenKind::Identifier:
            return "'" + FToken.Text + "'";
        case TTokenKind::Integer:
            return "a number";
        case TTokenKind::String:
            return "a string";
        case TTokenKind::Symbol:
            break;
        }
        return std::string("'") + FToken.Symbol + "'";
    }

    void RejectUnsupportedObject() const
    {
        if (IsWord("inherited") || IsWord("inline"))
            Fail(FToken.Line, "'" + FToken.Text + "' objects are not supported");
    }

    // Takes a name that must stand on the current line. The lexer joins dotted names into one
    // token, so a dot has to be refused here: object and class names have a single part.
    std::string ReadPlainName(const char* what)
    {
        if (!OnLastLine() || FToken.Kind != TTokenKind::Identifier ||
            FToken.Text.find('.') != std::string::npos)
            Fail(LineEndLine(), std::string("expected ") + what + ", found " + DescribeOnLine());
        std::string name = std::move(FToken.Text);
        Advance();
        return name;
    }

    // Entered with 'object' as the current token and left with the token after the matching 'end'.
    // The root has depth 1, so 64 levels pass and the 65th is refused before the recursion goes
    // further.
    TLayoutObject ReadObject(int depth)
    {
        if (depth > KMaxDepth)
            Fail(FToken.Line, "objects are nested deeper than " + std::to_string(KMaxDepth) + " levels");
        TLayoutObject object;
        const std::size_t line = FToken.Line;
        object.Line = ClampLine(line);
        Advance();
        object.Name = ReadPlainName("an object name after 'object'");
        if (!OnLastLine() || !IsSymbol(':'))
            Fail(LineEndLine(), "expected ':' after the object name, found " + DescribeOnLine());
        Advance();
        object.ClassName = ReadPlainName("a class name after ':'");
        const char* after = "the object header";
        for (;;) {
            // Reports the line where the object opened, which shows which of several nested
            // objects was left unclosed.
            if (FToken.Kind == TTokenKind::End)
                Fail(line, "missing 'end' for object '" + object.Name + "'");
            // Each entry, 'end' included, must begin on a later line than the token before it. For
            // a value that spans lines, that is the line of its last token.
            if (OnLastLine())
                Fail(FToken.Line,
                     std::string("expected a new line after ") + after + ", found " + Describe());
            if (FToken.Kind != TTokenKind::Identifier)
                Fail(FToken.Line, "expected a property, 'object' or 'end', found " + Describe());
            RejectUnsupportedObject();
            // These words are tested before a property is read, so none of them can be a
            // property's name. The whole token is compared, so a dotted name such as End.X is
            // still a property.
            if (IsWord("end")) {
                Advance();
                return object;
            }
            if (IsWord("object")) {
                object.Children.push_back(ReadObject(depth + 1));
                after = "'end'";
                continue;
            }
            TLayoutProperty property;
            // Taken before Advance, which replaces the token and its line. The name may be dotted,
            // and repeated properties are all kept in order.
            property.Line = ClampLine(FToken.Line);
            property.Name = std::move(FToken.Text);
            Advance();
            if (!OnLastLine() || !IsSymbol('='))
                Fail(LineEndLine(), "expected '=' after property name, found " + DescribeOnLine());
            Advance();
            property.Value = ReadValue();
            object.Properties.push_back(std::move(property));
            after = "the value";
        }
    }

    // Only the start of the value has to share the line with '='; sets, lists and joined strings
    // may continue over later lines. On return the current token is the one after the value.
    TLayoutValue ReadValue()
    {
        if (!OnLastLine())
            Fail(FLastLine, "expected a value after '='");
        TLayoutValue value;
        switch (FToken.Kind) {
        case TTokenKind::Integer:
            value.Kind = TLayoutValue::TKind::Integer;
            value.Integer = FToken.Integer;
            Advance();
            return value;
        case TTokenKind::Identifier:
            value.Kind = TLayoutValue::TKind::Identifier;
            value.Text = std::move(FToken.Text);
            Advance();
            return value;
        case TTokenKind::String:
            value.Kind = TLayoutValue::TKind::String;
            value.Text = ReadString();
            return value;
        // End has been refused by the line check above; the case is listed to cover every kind.
        // Symbols are sorted out after the switch.
        case TTokenKind::End:
        case TTokenKind::Symbol:
            break;
        }
        if (IsSymbol('[')) {
            value.Kind = TLayoutValue::TKind::Set;
            value.Items = ReadSet();
        } else if (IsSymbol('(')) {
            value.Kind = TLayoutValue::TKind::StringList;
            value.Items = ReadStringList();
        } else {
            Fail(FToken.Line, "expected a value after '=', found " + Describe());
        }
        return value;
    }

    // 'one' + 'two', the '+' may end a line or begin the next one.
    std::string ReadString()
    {
        const std::size_t line = FToken.Line;
        std::string text = std::move(FToken.Text);
        Advance();
        while (IsSymbol('+')) {
            Advance();
            if (FToken.Kind != TTokenKind::String)
                Fail(ErrorLine(), "expected a string after '+', found " + Describe());
            // The lexer limits each token by itself, so the joined length needs its own check. The
            // error names the line of the first piece.
            if (text.size() + FToken.Text.size() > KMaxString)
                Fail(line, "string is longer than 1 MiB");
            text += FToken.Text;
            Advance();
        }
        return text;
    }

    // Entered at '['. "[]" gives no items, while "[a,]" fails because a comma must be followed by
    // an identifier. Duplicates are kept.
    std::vector<std::string> ReadSet()
    {
        std::vector<std::string> items;
        Advance();
        if (IsSymbol(']')) {
            Advance();
            return items;
        }
        for (;;) {
            if (FToken.Kind != TTokenKind::Identifier)
                Fail(ErrorLine(), "expected an identifier in the set, found " + Describe());
            items.push_back(std::move(FToken.Text));
            Advance();
            if (IsSymbol(']')) {
                Advance();
                return items;
            }
            if (!IsSymbol(','))
                Fail(ErrorLine(), "expected ',' or ']' in the set, found " + Describe());
            Advance();
        }
    }

    // Items have no separator: 'a' 'b' makes two, 'a' + 'b' makes one, and "()" makes none. An
    // unclosed list ends in an error, since the end of input is neither a string nor ')'.
    std::vector<std::string> ReadStringList()
    {
        std::vector<std::string> items;
        Advance();
        while (!IsSymbol(')')) {
            if (FToken.Kind != TTokenKind::String)
                Fail(ErrorLine(), "expected a string or ')' in the list, found " + Describe());
            items.push_back(ReadString());
        }
        Advance();
        return items;
    }

    // Saturates at the largest int, so a huge line number cannot turn negative in the tree.
    static int ClampLine(std::size_t line)
    {
        constexpr auto max = static_cast<std::size_t>(std::numeric_limits<int>::max());
        return static_cast<int>(line < max ? line : max);
    }

    TLexer FLexer;
    TToken FToken;
    std::size_t FLastLine = 1;
};

} // namespace

TLayoutObject ReadLayout(std::string_view text)
{
    // The tree owns its strings, so it stays valid after the parser and the caller's text are
    // gone.
    return TParser(text).Run();
}
