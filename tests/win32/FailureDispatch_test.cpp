// The failure dispatch around a message: a failed handler is shown in a box, and the loop goes on.
#include "tests/win32/WindowTesting.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

using namespace wintest;
using namespace std::string_literals;

TEST(FailureDispatch, AFailedHandlerIsShownAndTheLoopGoesOn)
{
    TTestForm form(Application.operator->(), TestLayout(13));
    form.Show();
    Application->ProcessMessages();
    HWND window = WindowOf(&form), button = WindowOf(form.Button1);
    ASSERT_EQ(GetFocus(), button);
    TModalAnswers answers(&AnswerBox);
    answers.Forms = {window};

    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { throw EFOpenError("Cannot open file \"x\""); }, "Cannot open file \"x\""},
        {[] { throw EWriteError("Stream write error"); }, "Stream write error."},
        {[] { throw EInvalidOperation("Done."); }, "Done."},
        {[] { throw EInvalidOperation(""); }, ""},
        {[] { throw std::runtime_error("not ours"); }, "not ours"},
    };
    for (const auto& [fail, shown] : cases) {
        form.OnButton = fail;
        answers.Seen.clear();
        // A click as the system reports it: BN_CLICKED to the form.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        Application->ProcessMessages();
        ASSERT_EQ(answers.Seen.size(), 1u) << shown;
        EXPECT_EQ(answers.Seen[0].Text, shown);
        EXPECT_EQ(answers.Seen[0].Caption, Application->Title());
        EXPECT_FALSE(answers.Seen[0].FormsEnabled) << "the form is disabled while the box is up";
        EXPECT_TRUE(IsWindowEnabled(window));
        EXPECT_EQ(GetFocus(), button) << "the focus is back where it was";
    }
    // The loop goes on: the next click runs.
    bool ran = false;
    form.OnButton = [&] { ran = true; };
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    Application->ProcessMessages();
    EXPECT_TRUE(ran);
    form.Close();
}

// Closing asks the form first, as the close box and Alt+F4 do through the system menu: a form that says no
// stays open, and so does one whose question fails, its failure shown.
TEST(FailureDispatch, ClosingAsksTheFormAndAFailedQuestionKeepsItOpen)
{
    TTestForm form(Application.operator->(), TestLayout(13));
    form.Show();
    Application->ProcessMessages();
    HWND window = WindowOf(&form);
    TModalAnswers answers(&AnswerBox);
    struct TCase {
        const char* Title;
        std::function<bool()> Query;
        const char* Shown; // the failure box's text, or null for none
        bool Closed;
    };
    const TCase cases[] = {
        {"refused", [] { return false; }, nullptr, false},
        {"a failed save", []() -> bool { throw EWriteError("Stream write error"); }, "Stream write error.",
         false},
        {"not ours", []() -> bool { throw std::runtime_error("not ours"); }, "not ours", false},
        {"allowed", [] { return true; }, nullptr, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        int asked = 0;
        form.OnCloseQuery = [&] {
            ++asked;
            return c.Query();
        };
        answers.Seen.clear();
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        Application->ProcessMessages();
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(answers.Seen.size(), c.Shown != nullptr ? 1u : 0u);
        if (c.Shown != nullptr) {
            EXPECT_EQ(answers.Seen[0].Text, c.Shown);
        }
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(IsWindowVisible(window) == FALSE, c.Closed);
    }
}

} // namespace
