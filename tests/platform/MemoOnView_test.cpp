// A memo stands on the edit area's own view: the text set, read, typed into and taken through the memo's
// calls, and what the user puts in kept to the capacity and to read-only.
#include "platform/StdCtrls.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Modal.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

namespace {

using namespace std::string_literals;

TEST(MemoOnView, StandsOnTheView)
{
    TMemo memo(nullptr);
    auto* view = dynamic_cast<TMemoView*>(WidgetOf(&memo));
    ASSERT_NE(view, nullptr);
    int changes = 0;
    memo.OnChange = [&](TObject*) { ++changes; };
    const std::string text = "a\xFF\0b\r\nc"s;
    ASSERT_TRUE(memo.SetTextBuf(text));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(memo.GetText(), text);
    EXPECT_EQ(memo.GetTextLen(), text.size());
    EXPECT_TRUE(memo.HasText(text));
    EXPECT_FALSE(memo.HasText("a\xFF\0b\r\nd"s));
    EXPECT_FALSE(memo.Modified());

    view->show();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(view, &key);
    EXPECT_EQ(memo.GetText(), "x" + text);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(memo.Modified());
    memo.SetModified(false);
    EXPECT_FALSE(memo.Modified());
    std::string slices;
    memo.ForEachTextSlice([&](std::string_view slice) { slices += slice; });
    EXPECT_EQ(slices, "x" + text);

    std::string taken = "one\ntwo";
    ASSERT_TRUE(memo.TakeTextBuf(std::move(taken)));
    EXPECT_EQ(memo.GetText(), "one\r\ntwo");
    EXPECT_EQ(changes, 3);
}

// What the user puts in keeps to the memo's rules on the view too: a key past the capacity is dropped, a
// paste or a drop past it is refused with the capacity's box, and a read-only memo takes nothing.
TEST(MemoOnView, KeepsToTheCapacityAndReadOnly)
{
    TMemo memo(nullptr);
    auto* view = dynamic_cast<TMemoView*>(WidgetOf(&memo));
    ASSERT_NE(view, nullptr);
    view->show();
    const auto paste = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    };
    const auto drop = [&](const QString& text) {
        QMimeData data;
        data.setText(text);
        const QPoint at = view->viewport()->rect().bottomRight();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropped);
    };
    const auto compose = [&](const QString& text) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(view, &commit);
    };
    memo.SetWantTabs(true);
    // A key refused beeps; a refused paste or drop says why in its box instead.
    const struct {
        const char* Title;
        std::function<void()> Act;
        bool Box;
        std::size_t Beeps;
    } ways[] = {
        {"a key", [&] { QTest::keyClicks(view, "xy"); }, false, 1},
        {"Enter", [&] { QTest::keyClick(view, Qt::Key_Return); }, false, 1},
        {"Tab", [&] { QTest::keyClicks(view, "x\t"); }, false, 1},
        {"a composition", [&] { compose(QStringLiteral("xy")); }, false, 1},
        {"a paste", [&] { paste(QStringLiteral("xy")); }, true, 0},
        {"a drop", [&] { drop(QStringLiteral("xy")); }, true, 0},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Title);
        memo.SetMaxLength(8);
        memo.SetReadOnly(false);
        ASSERT_TRUE(memo.SetTextBuf("1234567"));
        view->SetCaret(7);
        testsupport::TModalScript script;
        if (way.Box)
            script.Box();
        const std::size_t beeps = view->Beeps();
        const auto seen = script.Run(way.Act);
        // A key goes in while there is room: the first of two, no break of two bytes.
        const bool first = std::string(way.Title) == "a key" || std::string(way.Title) == "Tab";
        EXPECT_EQ(memo.GetText(), first ? "1234567x" : "1234567");
        EXPECT_EQ(view->Beeps() - beeps, way.Beeps);
        ASSERT_EQ(seen.size(), way.Box ? 1U : 0U);
        for (const auto& box : seen)
            EXPECT_EQ(box.Text.toStdString(), "Text exceeds memo capacity.");

        memo.SetMaxLength(0);
        memo.SetReadOnly(true);
        ASSERT_TRUE(memo.SetTextBuf("12"));
        view->SetSelection(0, 1);
        testsupport::TModalScript none;
        none.Run([&] {
            way.Act();
            QTest::keyClick(view, Qt::Key_Delete);
            QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
        });
        EXPECT_EQ(memo.GetText(), "12") << "read-only";
        EXPECT_EQ(view->Beeps(), beeps + way.Beeps) << "no beep where nothing may be typed";
    }
}

} // namespace
