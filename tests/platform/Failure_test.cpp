// Showing failures: the stop box, captioned with the title, and the focus afterwards. The rules of the
// texts are in FailureText_test.cpp.
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

struct ShownBox {
    QString Caption, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    bool Modal = false;
    QWidget* Owner = nullptr;
    QWindow* TransientFor = nullptr;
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
        shown = {box->windowTitle(),
                 box->text(),
                 box->icon(),
                 static_cast<int>(box->buttons().size()),
                 box->windowModality() == Qt::ApplicationModal,
                 box->parentWidget(),
                 box->windowHandle() != nullptr ? box->windowHandle()->transientParent() : nullptr};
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
    // A name's bytes that do not decode, and its control characters, show as \xHH.
    const Row rows[] = {
        {"Text exceeds memo capacity", QStringLiteral("Text exceeds memo capacity.")},
        {"", QString()},
        {"Cannot open file \"/x\x98y\tz\"", QStringLiteral("Cannot open file \"/x\\x98y\\x09z\"")}};
    for (const Row& r : rows) {
        ShownBox shown;
        AnswerNextBox(shown);
        ShowFailure(EInvalidOperation(r.Message));
        EXPECT_EQ(shown.Caption, FromUtf8(Application->Title()));
        EXPECT_EQ(shown.Text, r.Text);
        EXPECT_EQ(shown.Icon, QMessageBox::Critical);
        EXPECT_EQ(shown.Buttons, 1);
        EXPECT_TRUE(shown.Modal);
        EXPECT_EQ(shown.Owner, &window) << "owned by the active window: no task-list entry of its own";
        EXPECT_EQ(shown.TransientFor, window.windowHandle());
        EXPECT_TRUE(testsupport::WaitFor([&] { return QApplication::focusWidget() == WidgetOf(&second); }));
    }
    EXPECT_EQ(Application->Title(), "Platform_tests");
}

// The program's own failures get the full stop of the failure text, and so does a failed allocation, shown
// as "Out of memory"; any other exception is shown as it is.
TEST(ShowFailure, AFailureInAClickIsShownAndTheProgramGoesOn)
{
    struct Row {
        std::function<void()> Fail;
        QString Text;
    };
    const Row rows[] = {
        {[] { throw EFOpenError("Cannot open file \"/nowhere\". No such file or directory"); },
         QStringLiteral("Cannot open file \"/nowhere\". No such file or directory.")},
        {[] { throw std::runtime_error("not ours"); }, QStringLiteral("not ours")},
        {[] { throw std::bad_alloc(); }, QStringLiteral("Out of memory.")},
    };
    for (const Row& r : rows) {
        TButton button(nullptr);
        int clicks = 0;
        button.OnClick = [&](TObject*) {
            ++clicks;
            r.Fail();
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
            EXPECT_EQ(shown.Text, r.Text);
            EXPECT_EQ(shown.Caption, FromUtf8(Application->Title()));
            EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
            EXPECT_FALSE(static_cast<QPushButton*>(w)->isDown());
        }
    }
}

} // namespace
