// The ways text comes into the edit area besides a load (a key, an input method, a paste, a drop), kept to
// the code page, and the capacity that bounds them; that of a text the program sets is in
// tests/shared/Memo_test.cpp.
#include "platform/Backend_p.h"
#include "platform/CodePage.h"
#include "platform/StdCtrls.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/MemoDriver.h"
#include "tests/support/Modal.h"

#include <gtest/gtest.h>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The ways text comes in besides a load, each as the window system delivers it.
enum class TWayIn { Key, InputMethod, Paste, Drop };

void Enter(testsupport::TMemoDriver& edit, TWayIn way, const QString& text)
{
    switch (way) {
    case TWayIn::Key: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(edit.Widget(), &press);
        break;
    }
    case TWayIn::InputMethod: {
        QInputMethodEvent composing(text, {});
        QApplication::sendEvent(edit.Widget(), &composing);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit.Widget(), &commit);
        break;
    }
    case TWayIn::Paste:
        QGuiApplication::clipboard()->setText(text);
        edit.Paste();
        break;
    case TWayIn::Drop: {
        QMimeData data;
        data.setText(text);
        const QPointF at(edit.Viewport()->rect().bottomRight());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.Viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.Viewport(), &drop);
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
            testsupport::TMemoDriver edit(&memo);
            Enter(edit, way, c.In);
            const QString shown = utf8 ? c.In : c.Shown;
            EXPECT_EQ(edit.Text().toStdString(), shown.toStdString());
            EXPECT_EQ(memo.GetText(), EncodeAnsi(shown));
            EXPECT_EQ(DecodeAnsi(memo.GetText()), edit.Text());
        }
    }
}

// Typing, an input method, a paste and a drop take nothing that would pass the capacity (in bytes of the
// code page, a line break two): a key is refused with a beep, a paste or a drop with the capacity's box.
TEST(Memo, NoWayInPassesTheCapacity)
{
    const struct {
        const char* Title;
        const char* Held;
        QString In;
        bool SelectAll;
        bool Taken;
        bool Utf8Only = false; // Ж is two bytes in UTF-8, one in the single-byte sets
    } cases[] = {
        {"up to the capacity", "123456", QStringLiteral("ab"), false, true},
        {"one byte over", "1234567", QStringLiteral("ab"), false, false},
        {"a break is two bytes", "1234567", QStringLiteral("\n"), false, false},
        {"a break at the capacity", "123456", QStringLiteral("\n"), false, true},
        {"over the selection it replaces", "12345678", QStringLiteral("abcdefgh"), true, true},
        {"longer than the selection", "1234567", QStringLiteral("abcdefghi"), true, false},
        {"letters of two bytes up to the capacity", "1234", QStringLiteral("ЖЖ"), false, true, true},
        {"letters of two bytes, one byte over", "12345", QStringLiteral("ЖЖ"), false, false, true},
    };
    for (TWayIn way : {TWayIn::Key, TWayIn::InputMethod, TWayIn::Paste, TWayIn::Drop}) {
        for (const auto& c : cases) {
            // A drop goes where it is dropped and replaces no selection.
            if ((c.SelectAll && way == TWayIn::Drop) || (c.Utf8Only && !TCodePage::System().IsUtf8()))
                continue;
            SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", " << c.Title);
            TMemo memo(nullptr);
            memo.SetMaxLength(8);
            ASSERT_TRUE(memo.SetTextBuf(c.Held));
            testsupport::TMemoDriver edit(&memo);
            edit.MoveToEnd();
            if (c.SelectAll)
                edit.SelectAll();
            const bool drop = way == TWayIn::Paste || way == TWayIn::Drop;
            testsupport::TModalScript script;
            if (drop && !c.Taken)
                script.Box();
            const auto seen = script.Run([&] {
                if (way == TWayIn::Key && c.In == QStringLiteral("\n"))
                    QTest::keyClick(edit.Widget(), Qt::Key_Return);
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

// Enter and Tab as the memo wants them: Enter breaks the line, or is left unaccepted for the form; Tab
// types a tab through the capacity as any key, or leaves the area for the next control.
TEST(Memo, EnterAndTabAsTheMemoWantsThem)
{
    const struct {
        const char* Title;
        const char* Text;
        std::size_t MaxLength;
        Qt::Key Key;
        bool Want;
        bool ReadOnly;
        bool Accepted;
        bool Leaves;
    } cases[] = {
        {"Enter", "a\r\n", 0, Qt::Key_Return, true, false, true, false},
        {"Enter not wanted", "a", 0, Qt::Key_Return, false, false, false, false},
        {"Enter of the keypad not wanted", "a", 0, Qt::Key_Enter, false, false, false, false},
        {"Tab wanted", "a\t", 0, Qt::Key_Tab, true, false, true, false},
        {"Tab wanted past the capacity", "a", 1, Qt::Key_Tab, true, false, true, false},
        {"Tab wanted in a read-only memo", "a", 0, Qt::Key_Tab, true, true, true, true},
        {"Tab", "a", 0, Qt::Key_Tab, false, false, true, true},
    };
    backend::ScreenPixelsPerInch(); // the application, before the window
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        QWidget window;
        TMemo memo(nullptr);
        memo.SetMaxLength(c.MaxLength);
        ASSERT_TRUE(memo.SetTextBuf("a"));
        auto* layout = new QVBoxLayout(&window);
        memo.SetReadOnly(c.ReadOnly);
        if (c.Key == Qt::Key_Tab)
            memo.SetWantTabs(c.Want);
        else
            memo.SetWantReturns(c.Want);
        testsupport::TMemoDriver edit(&memo);
        auto* next = new QLineEdit;
        layout->addWidget(edit.Widget());
        layout->addWidget(next);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit.Widget()->setFocus();
        edit.MoveToEnd();
        QKeyEvent press(QEvent::KeyPress, c.Key, Qt::NoModifier,
                        c.Key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"));
        QApplication::sendEvent(edit.Widget(), &press);
        EXPECT_EQ(memo.GetText(), c.Text);
        EXPECT_EQ(press.isAccepted(), c.Accepted) << "an Enter not taken is left to the form";
        EXPECT_EQ(next->hasFocus(), c.Leaves);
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
    testsupport::TMemoDriver edit(&memo);
    edit.MoveToEnd();
    const auto seen = testsupport::TModalScript().Box().Run([&] {
        Enter(edit, TWayIn::Paste, QStringLiteral("ab"));
        Enter(edit, TWayIn::Paste, QStringLiteral("c"));
    });
    EXPECT_EQ(memo.GetTextLen(), TMemo::MaxCapacity);
    EXPECT_EQ(edit.LastLine().right(3).toStdString(), "yab");
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].Text.toStdString(), "Text exceeds memo capacity.");
}

} // namespace
