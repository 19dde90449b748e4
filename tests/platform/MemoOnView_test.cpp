// A memo on the edit area's own view, as FAYLY_MEMO_VIEW=1 makes it for the in-process tests (the runs
// named " [view]" in tests/CMakeLists.txt); without it every memo stands on the stock widget.
#include "platform/StdCtrls.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/Widgets_p.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

namespace {

using namespace std::string_literals;

TEST(MemoOnView, StandsOnTheViewOnlyWhereAskedFor)
{
    const char* variable = std::getenv("FAYLY_MEMO_VIEW");
    const bool asked = variable != nullptr && std::string_view(variable) == "1";
    TMemo memo(nullptr);
    auto* view = dynamic_cast<TMemoView*>(WidgetOf(&memo));
    ASSERT_EQ(view != nullptr, asked);
    if (!asked) {
        EXPECT_NE(dynamic_cast<QPlainTextEdit*>(WidgetOf(&memo)), nullptr);
        return;
    }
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

} // namespace
