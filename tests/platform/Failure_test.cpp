// Showing failures: the full-stop rule, the title rule, the stop box and the focus afterwards, and
// the text of the last-resort display.
#include "platform/CodePage.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

TEST(FailureText, AddsAFullStopWhenTheLastCharacterComparesGreaterThanADot)
{
    struct Row {
        std::string Message;
        std::string Shown;
    };
    const bool utf8 = TCodePage::System().IsUtf8();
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
    EXPECT_EQ(TitleFromExeName("/x/" + std::string(300, 'A')).size(), 255U);
}

TEST(StartupFailureText, NamesClassModuleAndAddressThenTheMessage)
{
    const EReadError e("Layout line 3: class TNothing not found");
    const std::string text = StartupFailureText(e, "/usr/bin/fayly");
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_TRUE(first.starts_with("Exception EReadError in module fayly at ")) << first;
    EXPECT_TRUE(first.ends_with(".")) << first;
    EXPECT_EQ(first.size(), std::string("Exception EReadError in module fayly at .").size() + 16);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "Layout line 3: class TNothing not found.");
    EXPECT_NE(e.ExceptAddr(), nullptr);
    EXPECT_EQ(StartupFailureText(EReadError("Done."), "f")
                  .substr(StartupFailureText(EReadError("Done."), "f").find('\n') + 1),
              "Done.");
}

struct ShownBox {
    QString Caption, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    bool Modal = false;
};

// Answers the next modal box once it is up, recording what it showed.
void AnswerNextBox(ShownBox& shown)
{
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            AnswerNextBox(shown);
            return;
        }
        shown = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                 box->windowModality() == Qt::ApplicationModal};
        QTest::keyClick(box, Qt::Key_Return);
    });
}

TEST(ShowFailure, ShowsAStopBoxCaptionedWithTheTitleAndGivesTheFocusBack)
{
    TButton first(nullptr), second(nullptr);
    QWidget window;
    WidgetOf(&first)->setParent(&window);
    WidgetOf(&second)->setParent(&window);
    WidgetOf(&second)->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    second.SetFocus();

    struct Row {
        std::string Message;
        QString Text;
    };
    const Row rows[] = {{"Text exceeds memo capacity", QStringLiteral("Text exceeds memo capacity.")},
                        {"", QString()}};
    for (const Row& r : rows) {
        ShownBox shown;
        AnswerNextBox(shown);
        ShowFailure(EInvalidOperation(r.Message));
        EXPECT_EQ(shown.Caption, FromUtf8(Application->Title()));
        EXPECT_EQ(shown.Text, r.Text);
        EXPECT_EQ(shown.Icon, QMessageBox::Critical);
        EXPECT_EQ(shown.Buttons, 1);
        EXPECT_TRUE(shown.Modal);
        EXPECT_TRUE(testsupport::WaitFor([&] { return QApplication::focusWidget() == WidgetOf(&second); }));
    }
    EXPECT_EQ(Application->Title(), "Platform_tests");
}

TEST(ShowFailure, AFailureInAClickIsShownAndTheProgramGoesOn)
{
    TButton button(nullptr);
    int clicks = 0;
    button.OnClick = [&](TObject*) {
        ++clicks;
        throw EFOpenError("Cannot open file \"/nowhere\". No such file or directory");
    };
    QWidget* w = WidgetOf(&button);
    w->show();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    for (int i = 1; i <= 2; ++i) {
        ShownBox shown;
        AnswerNextBox(shown);
        QTest::mouseClick(w, Qt::LeftButton);
        EXPECT_EQ(clicks, i);
        EXPECT_EQ(shown.Text, QStringLiteral("Cannot open file \"/nowhere\". No such file or directory."));
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_FALSE(static_cast<QPushButton*>(w)->isDown());
    }
}

} // namespace
