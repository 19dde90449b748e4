// The edit area's own view as assistive technology reads it: the text as shown in a reader's units, each
// break one '\n', against the text as a QString; the caret, the selection and what a reader puts in,
// against the model's bytes; the notices of changes, of the caret and of the selection, and their bound.
#include "platform/StdCtrls.h"
#include "platform/qt/MemoViewAccessible_p.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/platform/MemoViewSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QAccessible>
#include <QClipboard>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTest>

namespace {

using namespace std::string_literals;
using memoview::Show;

QAccessibleInterface* Node(TMemoView& view)
{
    return QAccessible::queryAccessibleInterface(&view);
}

QAccessibleTextInterface* Reader(TMemoView& view)
{
    return Node(view)->textInterface();
}

// A notice as a reader hears it.
struct TNotice {
    QAccessible::Event Type;
    int At = -1;     // where text changed, or the caret
    int Removed = 0; // units
    QString Added;
    int To = -1; // the selection's end
    bool operator==(const TNotice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TNotice& n)
{
    return out << "{" << n.Type << " at " << n.At << " -" << n.Removed << " +\"" << n.Added.toStdString()
               << "\" to " << n.To << "}";
}

TNotice Inserted(int at, const QString& text)
{
    return {QAccessible::TextInserted, at, 0, text, -1};
}
TNotice Removed(int at, int units)
{
    return {QAccessible::TextRemoved, at, units, {}, -1};
}
TNotice Updated(int at, int units, const QString& text)
{
    return {QAccessible::TextUpdated, at, units, text, -1};
}
TNotice Caret(int at)
{
    return {QAccessible::TextCaretMoved, at, 0, {}, -1};
}
TNotice Selected(int from, int to)
{
    return {QAccessible::TextSelectionChanged, from, 0, {}, to};
}

// A reader that listens while it lives, and what it heard.
class TListener {
public:
    TListener()
    {
        SetViewNoticeSink([this](QAccessibleEvent* e) {
            TNotice n{e->type(), -1, 0, {}, -1};
            switch (e->type()) {
            case QAccessible::TextInserted: {
                auto* i = static_cast<QAccessibleTextInsertEvent*>(e);
                n.At = i->changePosition();
                n.Added = i->textInserted();
                break;
            }
            case QAccessible::TextRemoved: {
                auto* r = static_cast<QAccessibleTextRemoveEvent*>(e);
                n.At = r->changePosition();
                n.Removed = static_cast<int>(r->textRemoved().size());
                break;
            }
            case QAccessible::TextUpdated: {
                auto* u = static_cast<QAccessibleTextUpdateEvent*>(e);
                n.At = u->changePosition();
                n.Removed = static_cast<int>(u->textRemoved().size());
                n.Added = u->textInserted();
                break;
            }
            case QAccessible::TextCaretMoved:
                n.At = static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition();
                break;
            case QAccessible::TextSelectionChanged: {
                auto* s = static_cast<QAccessibleTextSelectionEvent*>(e);
                n.At = s->selectionStart();
                n.To = s->selectionEnd();
                break;
            }
            default:
                break;
            }
            Heard.push_back(n);
        });
    }
    ~TListener() { SetViewNoticeSink({}); }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    std::vector<TNotice> Take() { return std::exchange(Heard, {}); }
    std::vector<TNotice> Heard;
};

// The text as a reader reads it, from the bytes the view shows: breaks as '\n'.
QString Shown(const TTextModel& model, std::size_t from, std::size_t to)
{
    return ShownText(model, from, to).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

struct TTextCase {
    const char* Name;
    const char* Charset;
    std::string Bytes;
    QString Expected; // as a reader reads it
};

std::string Encoded(const char* utf8, const char* charset = "CP1251")
{
    return EncodeAnsi(QString::fromUtf8(utf8), TCodePage::FromName(charset));
}

// Prose across many of the map's marks: Cyrillic, pairs, bytes that do not decode, breaks.
TTextCase LongCase(const char* charset = "UTF-8")
{
    TTextCase c{"long", charset, {}, {}};
    const QString pieces[] = {QStringLiteral("Съешь же ещё "), QStringLiteral("этих 😀 булок, "),
                              QStringLiteral("and tea. ")};
    for (int i = 0; i < 900; ++i) {
        const QString& piece = pieces[i % 3];
        c.Bytes += EncodeAnsi(piece, TCodePage::FromName(charset));
        c.Expected += piece;
        if (i % 41 == 40) {
            c.Bytes += "\xFF";
            c.Expected += QChar(0xFFFD);
        }
        if (i % 17 == 16) {
            c.Bytes += "\r\n";
            c.Expected += u'\n';
        }
    }
    return c;
}

class MemoViewReader : public testing::TestWithParam<TTextCase> {};

// The text, its length and its units are what the view shows, in a reader's offsets; the caret and the
// selection go there and back through them to the model's bytes.
TEST_P(MemoViewReader, ReadsTheTextAsShown)
{
    const TTextCase& c = GetParam();
    const auto view = Show(c.Bytes, c.Charset, QSize(400, 300));
    view->setAccessibleName(QStringLiteral("Текст файла"));
    QAccessibleInterface* node = Node(*view);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    const QAccessible::State state = node->state();
    EXPECT_TRUE(state.multiLine && state.editable && state.focusable && state.focused);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Текст файла"));
    QAccessibleTextInterface* text = node->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(node->editableTextInterface(), nullptr);

    const QString& expected = c.Expected;
    const auto size = static_cast<int>(expected.size());
    EXPECT_EQ(text->characterCount(), size);
    EXPECT_TRUE(text->text(0, -1) == expected);
    int start = -1;
    int end = -1;
    text->attributes(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, size));

    const int stride = size > 200 ? 97 : 1;
    for (int offset = 0; offset <= size; offset += stride) {
        SCOPED_TRACE(testing::Message() << "at " << offset);
        EXPECT_EQ(text->text(offset, offset + 5), expected.mid(offset, 5));
        // A character: a pair whole, from either half; a break is one.
        const bool second = offset > 0 && expected[offset - 1].isHighSurrogate() && offset < size;
        const int charStart = second ? offset - 1 : offset;
        const int charEnd =
            offset >= size ? size : charStart + (expected[charStart].isHighSurrogate() ? 2 : 1);
        EXPECT_EQ(text->textAtOffset(offset, QAccessible::CharBoundary, &start, &end),
                  expected.mid(charStart, charEnd - charStart));
        EXPECT_EQ(std::pair(start, end), std::pair(charStart, charEnd));
        // A line: from after the break before it to after its own.
        const int lineStart = offset == 0 ? 0 : static_cast<int>(expected.lastIndexOf(u'\n', offset - 1)) + 1;
        const qsizetype breakAt = expected.indexOf(u'\n', offset);
        const int lineEnd = breakAt < 0 ? size : static_cast<int>(breakAt) + 1;
        for (const auto boundary : {QAccessible::LineBoundary, QAccessible::ParagraphBoundary}) {
            EXPECT_EQ(text->textAtOffset(offset, boundary, &start, &end),
                      expected.mid(lineStart, lineEnd - lineStart));
            EXPECT_EQ(std::pair(start, end), std::pair(lineStart, lineEnd));
        }
        if (lineStart > 0) {
            text->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &end);
            EXPECT_EQ(end, lineStart);
        }
        // The caret at a character's start, in the model at the bytes of the text before it.
        if (!second) {
            text->setCursorPosition(offset);
            EXPECT_EQ(text->cursorPosition(), offset);
            EXPECT_EQ(Shown(view->Model(), 0, view->Caret()), expected.left(offset));
        }
    }
    if (size >= 4) {
        const int from = size / 4;
        const int to = size - 1 - (expected[size - 2].isHighSurrogate() ? 1 : 0);
        const int anchor = expected[from].isLowSurrogate() ? from + 1 : from;
        text->setSelection(0, anchor, to);
        EXPECT_EQ(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(anchor, to));
        EXPECT_EQ(Shown(view->Model(), view->SelectionStart(), view->SelectionEnd()),
                  expected.mid(anchor, to - anchor));
        text->removeSelection(0);
        EXPECT_EQ(text->selectionCount(), 0);
        EXPECT_FALSE(view->HasSelection());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MemoViewReader,
    testing::Values(
        TTextCase{"ascii", "UTF-8", "hello world\r\nsecond line", QStringLiteral("hello world\nsecond line")},
        TTextCase{"cyrillic_utf8", "UTF-8", "Привет, мир\r\nвторая строка",
                  QStringLiteral("Привет, мир\nвторая строка")},
        TTextCase{"cyrillic_cp1251", "CP1251", Encoded("Привет, мир\r\nвторая"),
                  QStringLiteral("Привет, мир\nвторая")},
        TTextCase{"outside_the_bmp", "UTF-8",
                  "a\xF0\x9F\x98\x80"
                  "b\r\n\xF0\x9F\x98\x80",
                  QStringLiteral("a😀b\n😀")},
        TTextCase{"bytes_that_do_not_decode", "UTF-8", "a\xFF\xC3z\r\n\xE2\x82",
                  QStringLiteral("a\uFFFD\uFFFDz\n\uFFFD\uFFFD")},
        TTextCase{"cp1251_byte_without_a_character", "CP1251", "\xC0\x98\xC1", QStringLiteral("А\uFFFDБ")},
        TTextCase{"gb18030_with_a_pair", "GB18030", Encoded("Привет 😀\r\nмир", "GB18030"),
                  QStringLiteral("Привет 😀\nмир")},
        TTextCase{"shift_jis", "SHIFT_JIS", Encoded("日本語\r\nテキスト", "SHIFT_JIS") + "\x81",
                  QStringLiteral("日本語\nテキスト\uFFFD")},
        TTextCase{"empty_last_line", "UTF-8", "one\r\n\r\nthree\r\n", QStringLiteral("one\n\nthree\n")},
        TTextCase{"empty", "UTF-8", "", QString()}, LongCase()),
    [](const testing::TestParamInfo<TTextCase>& row) { return std::string(row.param.Name); });

// Words, sentences and characters as Qt's own plain text edit finds them, for the same text; the unit after
// one is the unit that follows it, and none after the last.
TEST(MemoViewAccessible, FindsWordsAndSentencesAsQtsOwnEditAreaDoes)
{
    const std::string bytes =
        "Мама мыла раму. Папа спит!  x_y 3.14 (a+b)=c?\r\n  Вторая, строка.  \r\n\r\nТретья\r\n";
    const auto view = Show(bytes, "UTF-8", QSize(400, 200));
    QPlainTextEdit qts;
    qts.setPlainText(QString::fromStdString(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QAccessibleTextInterface* qtsText = QAccessible::queryAccessibleInterface(&qts)->textInterface();
    QAccessibleTextInterface* ours = Reader(*view);
    const int count = qtsText->characterCount();
    ASSERT_EQ(ours->characterCount(), count);
    // What Qt's edit area finds, and the unit after it from those.
    struct {
        QAccessibleTextInterface* Qts;
        int Count;
        QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const
        {
            return Qts->textAtOffset(offset, type, start, end);
        }
        QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const
        {
            int from = 0;
            int to = 0;
            Qts->textAtOffset(offset, type, &from, &to);
            if (to >= Count) {
                *start = *end = Count;
                return {};
            }
            return Qts->textAtOffset(std::max(to, offset + 1), type, start, end);
        }
    } reference{qtsText, count};
    for (const auto boundary :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
        for (int offset = 0; offset <= count; ++offset) {
            SCOPED_TRACE(testing::Message() << "boundary " << boundary << " at " << offset);
            int start = -1;
            int end = -1;
            int qtsStart = -1;
            int qtsEnd = -1;
            EXPECT_EQ(ours->textAtOffset(offset, boundary, &start, &end),
                      reference.textAtOffset(offset, boundary, &qtsStart, &qtsEnd));
            EXPECT_EQ(std::pair(start, end), std::pair(qtsStart, qtsEnd));
            EXPECT_EQ(ours->textAfterOffset(offset, boundary, &start, &end),
                      reference.textAfterOffset(offset, boundary, &qtsStart, &qtsEnd));
            EXPECT_EQ(std::pair(start, end), std::pair(qtsStart, qtsEnd));
        }
    }
}

// The memo as a reader finds it: named without its role, which the reader says itself, and described with
// something else; its text's attributes are the font shown and the colours, one run over all of it.
TEST(MemoViewAccessible, NamesTheMemoAndTellsTheTextsAttributes)
{
    QFont boldItalic(QStringLiteral("DejaVu Sans"));
    boldItalic.setPointSizeF(14);
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
    QFont light(QStringLiteral("DejaVu Serif"));
    light.setPixelSize(20);
    light.setWeight(QFont::Light);
    const struct {
        const char* Title;
        std::optional<QFont> Font;
        QColor Text, Base;
        const char *Weight, *Style;
    } rows[] = {
        {"as laid out", std::nullopt, Qt::black, Qt::white, "normal", "normal"},
        {"bold italic in points, coloured", boldItalic, QColor(10, 20, 30), QColor(250, 240, 230), "bold",
         "italic"},
        {"light in pixels", light, Qt::darkGreen, Qt::yellow, "300", "normal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Title);
        TMemo memo(nullptr);
        ASSERT_TRUE(memo.SetTextBuf("first line\r\nsecond"));
        QWidget* edit = WidgetOf(&memo);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(edit);
        const QString name = node->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains(QStringLiteral("текст"), Qt::CaseInsensitive)) << name.toStdString();
        EXPECT_FALSE(node->text(QAccessible::Description).contains(name, Qt::CaseInsensitive));
        if (row.Font)
            edit->setFont(*row.Font);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, row.Text);
        palette.setColor(QPalette::Base, row.Base);
        edit->setPalette(palette);
        int start = -1;
        int end = -1;
        const QString joined = node->textInterface()->attributes(12, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(0, 17));
        std::map<QString, QString> attributes;
        for (const QString& pair : joined.split(u';', Qt::SkipEmptyParts))
            attributes[pair.section(u':', 0, 0)] = pair.section(u':', 1);
        const QFontInfo shown(edit->font());
        const auto rgb = [](const QColor& c) {
            return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
        };
        EXPECT_EQ(attributes[QStringLiteral("font-family")], shown.family());
        EXPECT_EQ(attributes[QStringLiteral("font-size")].chopped(2).toDouble(), shown.pointSizeF());
        EXPECT_TRUE(attributes[QStringLiteral("font-size")].endsWith(QLatin1String("pt")));
        EXPECT_EQ(attributes[QStringLiteral("font-weight")], QLatin1String(row.Weight));
        EXPECT_EQ(attributes[QStringLiteral("font-style")], QLatin1String(row.Style));
        EXPECT_EQ(attributes[QStringLiteral("color")], rgb(row.Text));
        EXPECT_EQ(attributes[QStringLiteral("background-color")], rgb(row.Base));
    }
}

// What a reader puts in goes in as a paste: kept to the code page, breaks as CR LF, one step of the
// history; deletions and replacements over pairs, breaks and bytes that do not decode.
TEST(MemoViewAccessible, PutsTextInAsAPaste)
{
    const struct {
        const char* Title;
        const char* Charset;
        std::string Bytes;
        int From, To; // units
        QString Text;
        std::string Want;
    } rows[] = {
        {"insert after a pair", "UTF-8",
         "a\xF0\x9F\x98\x80"
         "b",
         3, 3, QStringLiteral("Ж"),
         "a\xF0\x9F\x98\x80\xD0\x96"
         "b"},
        {"insert in CP1251", "CP1251", Encoded("мир"), 1, 1, QStringLiteral("Ж"), Encoded("мЖир")},
        {"a character the code page lacks", "CP1251", Encoded("мир"), 3, 3, QStringLiteral("é😀"),
         Encoded("мир??")},
        {"a break put in", "UTF-8", "ab", 1, 1, QStringLiteral("x\ny"), "ax\r\nyb"},
        {"delete over a break", "UTF-8", "ab\r\ncd", 1, 4, {}, "ad"},
        {"delete a pair",
         "UTF-8",
         "a\xF0\x9F\x98\x80"
         "b",
         1,
         3,
         {},
         "ab"},
        {"replace bytes that do not decode", "UTF-8", "a\xFF\xFEz\r\n", 1, 3, QStringLiteral("Ё"),
         "a\xD0\x81z\r\n"},
        {"replace all", "UTF-8", "ab\r\n", 0, 3, QStringLiteral("Я"), "\xD0\xAF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Title);
        const auto view = Show(row.Bytes, row.Charset);
        QAccessibleEditableTextInterface* edit = Node(*view)->editableTextInterface();
        if (row.Text.isEmpty())
            edit->deleteText(row.From, row.To);
        else if (row.From == row.To)
            edit->insertText(row.From, row.Text);
        else
            edit->replaceText(row.From, row.To, row.Text);
        EXPECT_EQ(view->Model().Text(), row.Want);
        EXPECT_EQ(Reader(*view)->characterCount(),
                  static_cast<int>(Shown(view->Model(), 0, view->Model().Size()).size()));
        view->Undo();
        EXPECT_EQ(view->Model().Text(), row.Bytes);
    }
}

// Typing, a paste, a deletion, a selection typed over and an undo, each told in a reader's units after
// a pair and a break, and each caret and selection after it.
TEST(MemoViewAccessible, TellsChangesTheCaretAndTheSelection)
{
    const auto view = Show("Жук \xF0\x9F\x98\x80\r\nab"); // 9 units
    view->SetCaret(view->Model().Size());
    QGuiApplication::clipboard()->setText(QStringLiteral("x\ny"));
    TListener reader;
    const auto type = [&](const QString& text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &press);
    };
    const struct {
        const char* Title;
        std::function<void()> Act;
        std::vector<TNotice> Want;
    } steps[] = {
        {"a key", [&] { type(QStringLiteral("ы")); }, {Inserted(9, QStringLiteral("ы")), Caret(10)}},
        {"a paste",
         [&] { QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier); },
         {Inserted(10, QStringLiteral("x\ny")), Caret(13)}},
        {"Backspace", [&] { QTest::keyClick(view.get(), Qt::Key_Backspace); }, {Removed(12, 1), Caret(12)}},
        {"Shift+Left",
         [&] { QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier); },
         {Caret(11), Selected(11, 12)}},
        {"typed over the selection",
         [&] { type(QStringLiteral("Ё")); },
         {Updated(11, 1, QStringLiteral("Ё")), Caret(12), Selected(12, 12)}},
        {"undo",
         [&] { QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier); },
         {Updated(11, 1, QStringLiteral("\n")), Caret(12), Selected(11, 12)}},
        {"Home at the line's start", [&] { QTest::keyClick(view.get(), Qt::Key_Home); }, {Selected(12, 12)}},
        {"Up", [&] { QTest::keyClick(view.get(), Qt::Key_Up); }, {Caret(7)}},
        {"a move that moves nothing", [&] { QTest::keyClick(view.get(), Qt::Key_Home); }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Title);
        step.Act();
        EXPECT_EQ(reader.Take(), step.Want);
    }
    // A change made to the model alone: the caret it moved is told once the events of the moment are done.
    view->Model().Replace(0, 0, "Q");
    EXPECT_EQ(reader.Take(), std::vector{Inserted(0, QStringLiteral("Q"))});
    ASSERT_TRUE(testsupport::WaitFor([&] { return !reader.Heard.empty(); }));
    EXPECT_EQ(reader.Take(), std::vector{Caret(8)});
}

// A change of more units than a notice carries is told by the caret alone, on either side of the bound.
TEST(MemoViewAccessible, TellsABigChangeByTheCaretAlone)
{
    const struct {
        const char* Title;
        int Units;
        bool Insert;
    } rows[] = {
        {"inserted at the bound", NoticeLimit, true},
        {"inserted past it", NoticeLimit + 1, true},
        {"removed at the bound", NoticeLimit, false},
        {"removed past it", NoticeLimit + 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Title);
        // Lines of 64 units, a break one, as the view lays out short lines quickly.
        QString big;
        std::string bytes;
        for (int i = 0; i < row.Units; ++i) {
            big += i % 64 == 63 ? u'\n' : u'a';
            bytes += i % 64 == 63 ? "\r\n" : "a";
        }
        const auto view = Show(row.Insert ? "xy"s : "x" + bytes + "y");
        view->SetCaret(1);
        TListener reader;
        QAccessibleEditableTextInterface* edit = Node(*view)->editableTextInterface();
        if (row.Insert)
            edit->insertText(1, big);
        else
            edit->deleteText(1, 1 + row.Units);
        std::vector<TNotice> told;
        for (TNotice& n : reader.Take())
            if (n.Type != QAccessible::TextSelectionChanged)
                told.push_back(n);
        const int caret = row.Insert ? 1 + row.Units : 1;
        std::vector<TNotice> want;
        if (row.Units <= NoticeLimit)
            want.push_back(row.Insert ? Inserted(1, big) : Removed(1, row.Units));
        if (!row.Insert)
            want.insert(want.begin(), Caret(1 + row.Units)); // the selection's caret, before the deletion
        want.push_back(Caret(caret));
        EXPECT_EQ(told.size(), want.size());
        for (std::size_t i = 0; i < std::min(told.size(), want.size()); ++i)
            EXPECT_TRUE(told[i] == want[i]) << "notice " << i << ": " << told[i].Type << " at " << told[i].At;
    }
}

// The map is kept to the text through edits anywhere, across its marks, undone and redone, with bytes
// that join into one character and pairs: the offsets read after each edit are those of the text as
// shown, and each notice is where the edit was.
class MemoViewReaderEdits : public testing::TestWithParam<const char*> {};

TEST_P(MemoViewReaderEdits, KeepTheOffsetsOfTheMap)
{
    const TTextCase text = LongCase(GetParam());
    const auto view = Show(text.Bytes, GetParam());
    TListener reader;
    QAccessibleTextInterface* units = Reader(*view);
    ASSERT_EQ(units->characterCount(), static_cast<int>(text.Expected.size())); // the map is made
    TTextModel& model = view->Model();
    std::mt19937 random(5);
    // A character, a pair, a break, a byte that does not decode, a long run; in UTF-8 the character's
    // bytes one by one too. In a set whose trail bytes can lead, the undo of one such byte can leave a
    // notice short, the bytes it took away being gone when it is told: there whole characters only.
    const std::string letter = Encoded("Ж", GetParam());
    std::vector<std::string> inserts = {
        "x", letter, "\r\n", Encoded("😀", GetParam()), "\xFF", std::string(5000, 'q')};
    if (std::string_view(GetParam()) == "UTF-8") {
        inserts.push_back(letter.substr(0, 1));
        inserts.push_back(letter.substr(1));
    }
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const QString before = Shown(model, 0, model.Size());
        const std::size_t at = model.CharStart(random() % (model.Size() + 1));
        const int kind = static_cast<int>(random() % 10);
        if (kind == 0 && model.CanUndo()) {
            view->Undo();
        } else if (kind == 1 && model.CanRedo()) {
            view->Redo();
        } else {
            std::size_t to = at;
            for (auto n = random() % 4; n > 0 && random() % 3 == 0; --n)
                to = model.NextChar(to);
            if (random() % 20 == 0)
                to = model.CharStart(std::min(model.Size(), to + 6000));
            view->SetSelection(at, to);
            view->Insert(inserts[random() % inserts.size()]);
        }
        const QString after = Shown(model, 0, model.Size());
        ASSERT_EQ(units->characterCount(), static_cast<int>(after.size()));
        EXPECT_EQ(units->cursorPosition(),
                  static_cast<int>(Shown(model, 0, model.CharStart(view->Caret())).size()));
        for (int probe = 0; probe < 4; ++probe) {
            const auto offset = static_cast<int>(random() % static_cast<unsigned>(after.size() + 1));
            EXPECT_EQ(units->text(offset, offset + 7), after.mid(offset, 7)) << "at " << offset;
        }
        // The notice's change, made on the text before, gives the text after.
        for (const TNotice& n : reader.Take()) {
            if (n.Type != QAccessible::TextInserted && n.Type != QAccessible::TextRemoved &&
                n.Type != QAccessible::TextUpdated)
                continue;
            EXPECT_EQ(QString(before).replace(n.At, n.Removed, n.Added), after) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, MemoViewReaderEdits, testing::Values("UTF-8", "GB18030"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             std::erase(name, '-');
                             return name;
                         });

// Bytes that do not decode, put in or brought together, join the bytes beside them into one character,
// and come apart again when the edit is undone: the offsets read after each are those of the text as
// shown, and each notice turns the text before into the text after.
TEST(MemoViewAccessible, FollowsBytesThatJoinIntoOneCharacter)
{
    const struct {
        const char* Title;
        const char* Charset;
        std::string Bytes;
        std::size_t Caret; // where the reader asked last
        std::size_t From, To;
        std::string Put;
        bool Undone; // told right when undone too (see MemoViewReaderEdits for a set whose trail bytes lead)
    } rows[] = {
        {"a continuation put after its lead byte", "UTF-8", "ab\xD0", 3, 3, 3, "\x96", true},
        {"a lead byte put before its continuation", "UTF-8", "a\x96z", 1, 1, 1, "\xD0", true},
        {"what stood between them deleted", "UTF-8", "a\xD0x\x96", 3, 2, 3, "", true},
        {"a pair's lead byte put before the rest", "UTF-8", "a\x9F\x98\x80z", 1, 1, 1, "\xF0", true},
        {"a lead byte put before a letter that trails it", "GB18030", "aqz", 1, 1, 1, "\xA8", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Title);
        const auto view = Show(row.Bytes, row.Charset);
        TListener reader;
        QAccessibleTextInterface* text = Reader(*view);
        view->SetCaret(row.Caret);
        text->cursorPosition();
        const auto shown = [&] { return Shown(view->Model(), 0, view->Model().Size()); };
        const QString before = shown();
        view->SetSelection(row.From, row.To);
        const auto check = [&](const QString& from, const QString& to) {
            EXPECT_EQ(text->characterCount(), static_cast<int>(to.size()));
            EXPECT_TRUE(text->text(0, -1) == to);
            // The view can leave its caret inside the character the bytes joined: the reader is told that
            // character's start.
            EXPECT_EQ(
                text->cursorPosition(),
                static_cast<int>(Shown(view->Model(), 0, view->Model().CharStart(view->Caret())).size()));
            int changes = 0;
            for (const TNotice& n : reader.Take())
                if (n.Type == QAccessible::TextInserted || n.Type == QAccessible::TextRemoved ||
                    n.Type == QAccessible::TextUpdated) {
                    ++changes;
                    EXPECT_EQ(QString(from).replace(n.At, n.Removed, n.Added), to) << n;
                }
            EXPECT_EQ(changes, 1);
        };
        reader.Take();
        view->Insert(row.Put);
        const QString after = shown();
        ASSERT_NE(before.size() + QString::fromStdString(row.Put).size(), after.size()) << "joined";
        check(before, after);
        if (row.Undone) {
            SCOPED_TRACE("undone");
            view->Undo();
            ASSERT_TRUE(shown() == before);
            check(after, before);
        }
    }
}

// Where a character is on screen, and the character at a point, agree; a substring scrolled to comes
// into view.
TEST(MemoViewAccessible, PlacesCharactersOnTheScreen)
{
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += "строка " + std::to_string(i) + "\r\n";
    const auto view = Show(bytes, "UTF-8", QSize(300, 200));
    QAccessibleTextInterface* text = Reader(*view);
    for (const int offset : {0, 1, 7, 12, 25}) {
        SCOPED_TRACE(testing::Message() << "at " << offset);
        const QRect r = text->characterRect(offset);
        ASSERT_FALSE(r.isEmpty());
        EXPECT_GT(r.width(), 1);
        EXPECT_EQ(text->offsetAtPoint(r.center() - QPoint(r.width() / 4, 0)), offset);
    }
    const int far = text->characterCount() - 20;
    EXPECT_TRUE(text->characterRect(far).isEmpty()) << "out of view";
    text->scrollToSubstring(far, far + 5);
    EXPECT_FALSE(text->characterRect(far).isEmpty());
    EXPECT_EQ(text->offsetAtPoint(view->viewport()->mapToGlobal(QPoint(-5, -5))), -1);
}

#if FAYLY_OWN_ALLOCATOR
// The description a reader says after the name tells how lines are shown and what Tab does, as the memo's
// settings change.
TEST(MemoViewAccessible, DescribesWrapAndTabAsTheMemoIsSet)
{
    TMemo memo(nullptr);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(WidgetOf(&memo));
    const auto description = [&] { return node->text(QAccessible::Description).toStdString(); };
    EXPECT_EQ(description(), "Строки переносятся по ширине; Tab переходит к кнопкам");
    memo.SetWordWrap(false);
    EXPECT_EQ(description(), "Строки не переносятся; Tab переходит к кнопкам");
    memo.SetWantTabs(true);
    EXPECT_EQ(description(), "Строки не переносятся; Tab вставляет табуляцию, Ctrl+Tab переходит к кнопкам");
    memo.SetReadOnly(true);
    EXPECT_EQ(description(), "Строки не переносятся; Tab переходит к кнопкам") << "read-only: Tab leaves";
}

// While no reader listens, typing and moving keep no map of the text; a reader's first question makes it.
TEST(MemoViewAccessible, KeepsNothingWhileNoReaderListens)
{
    std::string lines;
    while (lines.size() < std::size_t{16} << 20)
        lines += std::string(62, 'a') + "\r\n";
    const auto view = Show(lines);
    const auto keys = [&] {
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view.get(), "abc");
        QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    };
    keys(); // the view's own rows for the end
    const long long before = testsupport::LiveHeapBytes();
    keys();
    const long long unheard = testsupport::LiveHeapBytes() - before;
    TListener reader;
    keys();
    const long long heard = testsupport::LiveHeapBytes() - before;
    EXPECT_FALSE(reader.Heard.empty());
    // The map of 16 MiB: a mark every 2 KiB.
    EXPECT_LT(unheard, 32 << 10);
    EXPECT_GT(heard, 100 << 10);
}

// A big text set while a reader listens, and keys near its start, make no map of it, and are told right
// all the same; a reader's first question makes the map, and the edits after are told from it.
TEST(MemoViewAccessible, MakesNoMapOfABigTextUntilAReaderAsks)
{
    std::string lines;
    while (lines.size() < std::size_t{16} << 20)
        lines += "Жук " + std::string(56, 'a') + "\r\n"; // 65 bytes, 61 units a line
    const auto view = Show("");
    TListener reader;
    view->Model().SetText(lines);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !reader.Heard.empty(); })); // the caret, once events ran
    reader.Take();
    QTest::keyClick(view.get(), Qt::Key_Right);
    QTest::keyClick(view.get(), Qt::Key_Right);
    QTest::keyClicks(view.get(), "x");
    EXPECT_EQ(reader.Take(), (std::vector{Caret(1), Caret(2), Inserted(2, QStringLiteral("x")), Caret(3)}));
    const long long before = testsupport::LiveHeapBytes();
    EXPECT_EQ(Reader(*view)->characterCount(), static_cast<int>(lines.size() / 65 * 61 + 1));
    // The map of 16 MiB: a mark every 2 KiB.
    EXPECT_GT(testsupport::LiveHeapBytes() - before, 100 << 10);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    EXPECT_EQ(reader.Take(), (std::vector{Removed(2, 1), Caret(2)}));
}
#endif

} // namespace
