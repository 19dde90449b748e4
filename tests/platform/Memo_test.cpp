// The edit area's text model: whatever bytes go in come out again, line breaks made CR LF, in whatever
// code page the process runs under (the suite runs once more under ru_RU.CP1251).
#include "platform/CodePage.h"
#include "platform/StdCtrls.h"
#include "platform/qt/CodePage_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Modal.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

namespace {

struct RoundTrip {
    const char* Name;
    std::string In;
    std::string Out;
};

std::string AllBytesButNul()
{
    std::string s;
    for (int b = 1; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}

std::string AllBytesButNulNormalized()
{
    std::string s;
    for (int b = 1; b < 256; ++b) {
        if (b == '\r')
            s += "\r\n";
        else if (b == '\n')
            s += "\r\n";
        else
            s += static_cast<char>(b);
    }
    return s;
}

class MemoText : public testing::TestWithParam<RoundTrip> {};

TEST_P(MemoText, GivesBackTheBytesItWasGiven)
{
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(GetParam().In));
    EXPECT_EQ(memo.GetText(), GetParam().Out) << "code page " << TCodePage::System().Name();
    EXPECT_EQ(memo.GetTextLen(), GetParam().Out.size());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, MemoText,
    testing::Values(RoundTrip{"Empty", "", ""}, RoundTrip{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
                    RoundTrip{"LoneBreaks", "a\nb\rc\n\rd", "a\r\nb\r\nc\r\n\r\nd"},
                    RoundTrip{"FinalBreakKept", "\r\n\r\n", "\r\n\r\n"},
                    RoundTrip{"ByteA0", "x\xA0y", "x\xA0y"},
                    RoundTrip{"NoBreakSpaceInUtf8", "x\xC2\xA0y", "x\xC2\xA0y"},
                    RoundTrip{"Undecodable", "\xFF\xFE\x80\xC3(\xED\xA0\x80",
                              "\xFF\xFE\x80\xC3(\xED\xA0\x80"},
                    RoundTrip{"LineSeparatorU2028", "a\xE2\x80\xA8z", "a\xE2\x80\xA8z"},
                    RoundTrip{"ParagraphSeparatorU2029", "a\xE2\x80\xA9z", "a\xE2\x80\xA9z"},
                    RoundTrip{"FrameMarksFDD0FDD1", "\xEF\xB7\x90-\xEF\xB7\x91", "\xEF\xB7\x90-\xEF\xB7\x91"},
                    RoundTrip{"ByteOrderMark", "\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},
                    RoundTrip{"CyrillicUtf8", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB",
                              "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB"},
                    RoundTrip{"CutAtNul", std::string("ab\0cd", 5), "ab"},
                    RoundTrip{"EveryByte", AllBytesButNul(), AllBytesButNulNormalized()}),
    [](const testing::TestParamInfo<RoundTrip>& param) { return std::string(param.param.Name); });

TEST(Memo, RefusesATextOverItsCapacityAndKeepsItsOwn)
{
    TMemo memo(nullptr);
    memo.SetMaxLength(8);
    ASSERT_TRUE(memo.SetTextBuf("12345678"));
    EXPECT_FALSE(memo.SetTextBuf("123456789"));
    EXPECT_EQ(memo.GetText(), "12345678");
}

TEST(Memo, SignalsAChangeForEverySetAndEveryEdit)
{
    TMemo memo(nullptr);
    int changes = 0;
    memo.OnChange = [&](TObject*) { ++changes; };
    memo.SetTextBuf("abc");
    EXPECT_EQ(changes, 1);
    auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(changes, 2);
}

// The ways text comes in besides a load, each as the window system delivers it.
enum class TWayIn { Key, InputMethod, Paste, Drop };

void Enter(QPlainTextEdit* edit, TWayIn way, const QString& text)
{
    switch (way) {
    case TWayIn::Key: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        break;
    }
    case TWayIn::InputMethod: {
        QInputMethodEvent composing(text, {});
        QApplication::sendEvent(edit, &composing);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
        break;
    }
    case TWayIn::Paste:
        QGuiApplication::clipboard()->setText(text);
        edit->paste();
        break;
    case TWayIn::Drop: {
        QMimeData data;
        data.setText(text);
        const QPointF at(edit->viewport()->rect().bottomRight());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &drop);
        break;
    }
    }
}

// A character the code page cannot hold becomes '?' at once, however it comes in: what is shown is what
// is saved. A character outside the Basic Multilingual Plane comes as a surrogate pair.
TEST(Memo, CharactersTheCodePageCannotHoldBecomeQuestionMarksAtOnce)
{
    const bool utf8 = TCodePage::System().IsUtf8();
    const struct {
        QString In;
        QString Shown; // outside UTF-8; in UTF-8 every character stays
    } characters[] = {
        {QStringLiteral("Ф"), QStringLiteral("Ф")},
        {QStringLiteral("中"), QStringLiteral("?")},
        {QString::fromUcs4(U"\U0001F600"), QStringLiteral("?")},
        {QString::fromUcs4(U"a\U0001D11Eb"), QStringLiteral("a?b")},
    };
    for (TWayIn way : {TWayIn::Key, TWayIn::InputMethod, TWayIn::Paste, TWayIn::Drop}) {
        for (const auto& c : characters) {
            SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", " << c.In.toStdString());
            TMemo memo(nullptr);
            auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
            Enter(edit, way, c.In);
            const QString shown = utf8 ? c.In : c.Shown;
            EXPECT_EQ(edit->toPlainText().toStdString(), shown.toStdString());
            EXPECT_EQ(memo.GetText(), EncodeAnsi(shown));
            EXPECT_EQ(DecodeAnsi(memo.GetText()), edit->toPlainText());
        }
    }
}

// Typing, an input method, a paste and a drop take nothing that would pass the capacity (in bytes, a
// line break two): a key is refused with a beep, a paste or a drop with the capacity's box.
TEST(Memo, NoWayInPassesTheCapacity)
{
    const struct {
        const char* Title;
        const char* Held;
        bool SelectAll;
        QString In;
        bool Taken;
    } cases[] = {
        {"up to the capacity", "123456", false, QStringLiteral("ab"), true},
        {"one byte over", "1234567", false, QStringLiteral("ab"), false},
        {"a break is two bytes", "1234567", false, QStringLiteral("\n"), false},
        {"a break at the capacity", "123456", false, QStringLiteral("\n"), true},
        {"over the selection it replaces", "12345678", true, QStringLiteral("abcdefgh"), true},
        {"longer than the selection", "1234567", true, QStringLiteral("abcdefghi"), false},
    };
    for (TWayIn way : {TWayIn::Key, TWayIn::InputMethod, TWayIn::Paste, TWayIn::Drop}) {
        for (const auto& c : cases) {
            // A drop goes where it is dropped and replaces no selection.
            if (c.SelectAll && way == TWayIn::Drop)
                continue;
            SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", " << c.Title);
            TMemo memo(nullptr);
            memo.SetMaxLength(8);
            ASSERT_TRUE(memo.SetTextBuf(c.Held));
            auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
            edit->moveCursor(QTextCursor::End);
            if (c.SelectAll)
                edit->selectAll();
            const bool drop = way == TWayIn::Paste || way == TWayIn::Drop;
            testsupport::TModalScript script;
            if (drop && !c.Taken)
                script.Box();
            const auto seen = script.Run([&] {
                if (way == TWayIn::Key && c.In == QStringLiteral("\n"))
                    QTest::keyClick(edit, Qt::Key_Return);
                else
                    Enter(edit, way, c.In);
            });
            std::string expected = c.SelectAll ? "" : c.Held;
            if (c.Taken)
                expected += c.In == QStringLiteral("\n") ? "\r\n" : c.In.toStdString();
            else if (way != TWayIn::InputMethod || !c.SelectAll)
                expected = c.Held; // a composition takes the place of the selection as it begins
            EXPECT_EQ(memo.GetText(), expected);
            for (const auto& box : seen)
                EXPECT_EQ(box.Text.toStdString(), "Text exceeds memo capacity.");
        }
    }
}

// At the real capacity of 256 MiB: what fills it exactly is pasted, one byte more is not.
TEST(Memo, PasteAtTheCapacity)
{
    TMemo memo(nullptr);
    const std::string line = std::string(4094, 'x') + "\r\n";
    std::string text;
    text.reserve(TMemo::MaxCapacity);
    while (text.size() + line.size() <= TMemo::MaxCapacity - 2)
        text += line;
    text.append(TMemo::MaxCapacity - 2 - text.size(), 'y');
    ASSERT_TRUE(memo.TakeTextBuf(std::move(text)));
    auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
    edit->moveCursor(QTextCursor::End);
    const auto seen = testsupport::TModalScript().Box().Run([&] {
        Enter(edit, TWayIn::Paste, QStringLiteral("ab"));
        Enter(edit, TWayIn::Paste, QStringLiteral("c"));
    });
    EXPECT_EQ(memo.GetTextLen(), TMemo::MaxCapacity);
    EXPECT_EQ(edit->document()->lastBlock().text().right(3).toStdString(), "yab");
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].Text.toStdString(), "Text exceeds memo capacity.");
}

} // namespace

namespace {

// Guards the runs under another locale: they must really run in that code page.
TEST(CodePageOfTheRun, IsTheOneTheRunAskedFor)
{
    const char* expected = std::getenv("FAYLY_EXPECT_CODEPAGE");
    if (expected == nullptr)
        GTEST_SKIP() << "this run keeps the locale it was given";
    EXPECT_EQ(TCodePage::System().Name(), expected);
}

} // namespace

namespace {

// HasText answers GetText() == text without an encoded copy; its shortcuts on length must never say
// "different" for the equal text, nor "equal" for another one.
TEST(Memo, HasTextIsEqualityWithItsText)
{
    TMemo memo(nullptr);
    const std::string texts[] = {"",         "a",
                                 "a\r\nb",   "\xD0\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80",
                                 "\xFF\xFE", std::string(70000, 'x') + "\r\n" + std::string(70000, 'y')};
    for (const std::string& held : texts) {
        ASSERT_TRUE(memo.SetTextBuf(held));
        const std::string text = memo.GetText();
        EXPECT_TRUE(memo.HasText(text)) << text.size();
        for (const std::string& other : texts)
            EXPECT_EQ(memo.HasText(other), other == text) << text.size() << " against " << other.size();
        if (!text.empty()) {
            std::string changedLast = text;
            changedLast.back() = changedLast.back() == 'z' ? 'w' : 'z';
            EXPECT_FALSE(memo.HasText(changedLast));
            EXPECT_FALSE(memo.HasText(text + "z"));
            EXPECT_FALSE(memo.HasText(text.substr(0, text.size() - 1)));
        }
    }
}

TEST(Memo, TakeTextBufTakesTheTextOrLeavesItWithTheCallerWhenRefused)
{
    TMemo memo(nullptr);
    memo.SetMaxLength(4);
    std::string tooLong = "12345";
    EXPECT_FALSE(memo.TakeTextBuf(std::move(tooLong)));
    EXPECT_EQ(tooLong, "12345"); // NOLINT(bugprone-use-after-move): a refused text stays the caller's
    EXPECT_EQ(memo.GetText(), "");
    std::string fits = std::string("a\nb\0c", 5);
    EXPECT_TRUE(memo.TakeTextBuf(std::move(fits)));
    EXPECT_EQ(memo.GetText(), "a\r\nb");
}

} // namespace
