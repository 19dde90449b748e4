// The three file commands with their dialogs scripted in-process: what they write, what they show, and
// how the current file name and the save dialog's name change.
#include "mainwindow/Unit1.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Modal.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TModalScript;
using testsupport::WriteFileBytes;

namespace {

class Commands : public testing::Test {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
        QApplication::setActiveWindow(WidgetOf(Form.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(Form.get())));
        WriteFileBytes(A(), "text of A\n");
        WriteFileBytes(B(), "text of B\r\n");
        Previous = fs::current_path();
        fs::current_path(Dir.Path());
    }

    void TearDown() override { fs::current_path(Previous); }

    // A click as the user makes it: a failure goes to the failure display, not to the test.
    static void Click(TButton* button) { static_cast<QPushButton*>(WidgetOf(button))->click(); }

    std::string A() const { return (Dir / "a.txt").string(); }
    std::string B() const { return (Dir / "b.txt").string(); }
    std::string C() const { return (Dir / "c.txt").string(); }
    std::string Current() const { return Form->OpenDialog1->FileName(); }
    std::string SaveName() const { return Form->SaveDialog1->FileName(); }
    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    testsupport::TTempDir Dir;
    fs::path Previous;
    std::unique_ptr<TForm1> Form;
};

TEST_F(Commands, SaveRightAfterStartShowsTheCreateFailureAndWritesNothing)
{
    Form->Memo1->SetTextBuf("typed");
    const auto seen = TModalScript().Box().Run([&] { Click(Form->Button2); });
    EXPECT_EQ(seen[0].Text, QStringLiteral("Cannot create file \"\". No such file or directory."));
    EXPECT_EQ(seen[0].Title, FromUtf8(Application->Title()));
    EXPECT_EQ(Current(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 2)
        << "only a.txt and b.txt";
    EXPECT_EQ(Form->Memo1->GetText(), "typed");
}

TEST_F(Commands, OpenOfAMissingNameFailsYetBecomesTheCurrentFileThatSaveCreates)
{
    Form->Memo1->SetTextBuf("kept text");
    const std::string missing = (Dir / "new.txt").string();
    const auto seen = TModalScript().FileDialog(Q(missing)).Box().Run([&] { Click(Form->Button1); });
    EXPECT_EQ(seen[1].Text, Q("Cannot open file \"" + missing + "\". No such file or directory."));
    EXPECT_EQ(Current(), missing);
    EXPECT_EQ(Form->Memo1->GetText(), "kept text");

    Click(Form->Button2);
    EXPECT_EQ(ReadFileBytes(missing), "kept text");
}

TEST_F(Commands, CurrentFileNameFollowsItsStateTable)
{
    enum class TStart { Empty, A };
    enum class TEvent { OpenConfirmed, SaveAsWritten, SaveAsFailed, Save, OpenCancelled, SaveAsCancelled };
    enum class TNext { Empty, A, Chosen };
    struct Row {
        const char* Name;
        TStart Start;
        TEvent Event;
        TNext Next;
    };
    const Row rows[] = {
        {"empty, Open confirmed", TStart::Empty, TEvent::OpenConfirmed, TNext::Chosen},
        {"empty, Save As written", TStart::Empty, TEvent::SaveAsWritten, TNext::Chosen},
        {"empty, Save As failed", TStart::Empty, TEvent::SaveAsFailed, TNext::Empty},
        {"A, Open confirmed", TStart::A, TEvent::OpenConfirmed, TNext::Chosen},
        {"A, Save As written", TStart::A, TEvent::SaveAsWritten, TNext::Chosen},
        {"A, Save As failed", TStart::A, TEvent::SaveAsFailed, TNext::A},
        {"A, Save", TStart::A, TEvent::Save, TNext::A},
        {"A, Open cancelled", TStart::A, TEvent::OpenCancelled, TNext::A},
        {"A, Save As cancelled", TStart::A, TEvent::SaveAsCancelled, TNext::A},
        {"empty, Open cancelled", TStart::Empty, TEvent::OpenCancelled, TNext::Empty},
    };
    const std::string unwritable = (Dir / "no such folder" / "x.txt").string();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
        Form->Memo1->SetTextBuf("memo text");
        if (r.Start == TStart::A)
            Form->OpenDialog1->SetFileName(A());
        Form->SaveDialog1->SetFileName("/earlier/name.txt");
        std::string chosen;
        switch (r.Event) {
        case TEvent::OpenConfirmed:
            chosen = B();
            TModalScript().FileDialog(Q(chosen)).Run([&] { Click(Form->Button1); });
            EXPECT_EQ(Form->Memo1->GetText(), "text of B\r\n");
            break;
        case TEvent::SaveAsWritten:
            chosen = C();
            TModalScript().FileDialog(Q(chosen)).Run([&] { Click(Form->Button3); });
            EXPECT_EQ(ReadFileBytes(chosen), "memo text");
            EXPECT_EQ(SaveName(), chosen);
            break;
        case TEvent::SaveAsFailed:
            TModalScript().FileDialog(Q(unwritable)).Box().Run([&] { Click(Form->Button3); });
            EXPECT_EQ(SaveName(), unwritable) << "the save dialog keeps the name it was confirmed with";
            break;
        case TEvent::Save:
            Click(Form->Button2);
            EXPECT_EQ(ReadFileBytes(A()), "memo text");
            break;
        case TEvent::OpenCancelled:
            TModalScript().FileDialog(std::nullopt).Run([&] { Click(Form->Button1); });
            EXPECT_EQ(Form->Memo1->GetText(), "memo text");
            break;
        case TEvent::SaveAsCancelled:
            TModalScript().FileDialog(std::nullopt).Run([&] { Click(Form->Button3); });
            EXPECT_EQ(SaveName(), "/earlier/name.txt");
            break;
        }
        const std::string expected = r.Next == TNext::Empty ? "" : r.Next == TNext::A ? A() : chosen;
        EXPECT_EQ(Current(), expected);
        WriteFileBytes(A(), "text of A\n");
    }
}

TEST_F(Commands, OpenThenSaveAsThenSaveWritesTheSaveAsFileAndBothDialogsOfferIt)
{
    auto seen = TModalScript().FileDialog(Q(A())).Run([&] { Click(Form->Button1); });
    EXPECT_EQ(Form->Memo1->GetText(), "text of A\r\n");

    seen = TModalScript().FileDialog(Q(B())).Run([&] { Click(Form->Button3); });
    EXPECT_EQ(seen[0].Kind, QStringLiteral("save"));
    EXPECT_EQ(seen[0].Text, QString()) << "after an Open, Save As does not offer the opened file";
    EXPECT_EQ(ReadFileBytes(B()), "text of A\r\n") << "Save As replaces an existing file without a question";

    Form->Memo1->SetTextBuf("edited");
    Click(Form->Button2);
    EXPECT_EQ(ReadFileBytes(B()), "edited");
    EXPECT_EQ(ReadFileBytes(A()), "text of A\n");

    seen = TModalScript().FileDialog(std::nullopt).FileDialog(std::nullopt).Run([&] {
        Click(Form->Button1);
        Click(Form->Button3);
    });
    EXPECT_EQ(seen[0].Kind, QStringLiteral("open"));
    EXPECT_EQ(seen[0].Text, QStringLiteral("b.txt"));
    EXPECT_EQ(seen[0].Folder, Q(Dir.Path().string()));
    EXPECT_EQ(seen[1].Text, QStringLiteral("b.txt"));
    EXPECT_EQ(Current(), B());
}

TEST_F(Commands, AFailedLoadKeepsTheEditAreaAndTheProgramGoesOn)
{
    Form->Memo1->SetTextBuf("before");
    const std::string fifo = (Dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto seen = TModalScript().FileDialog(Q(fifo)).Box().Run([&] { Click(Form->Button1); });
    EXPECT_EQ(seen[1].Text, Q("Cannot open file \"" + fifo + "\". No such device or address."));
    EXPECT_EQ(Form->Memo1->GetText(), "before");
    EXPECT_TRUE(testsupport::WaitFor([&] { return QApplication::focusWidget() == WidgetOf(Form->Button1); }))
        << "the focus is back on the button that was clicked";
}

} // namespace

namespace {

// Notes how the main window is painted once a file dialog has gone: whether it is painted before the
// command's work starts (before the file is read into the memo, before the saved file exists), and under
// which cursor.
class TPaintWatch final : public QObject {
public:
    TPaintWatch(QWidget* window, std::function<bool()> workStarted)
        : FWindow(window), FWorkStarted(std::move(workStarted))
    {
        QApplication::instance()->installEventFilter(this);
    }

    bool PaintedBeforeWork = false;
    bool BusyWhilePainted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && qobject_cast<QFileDialog*>(watched) != nullptr)
            FDialogGone = true;
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == FWindow && FDialogGone && !PaintedBeforeWork &&
            !FWorkStarted()) {
            PaintedBeforeWork = true;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            BusyWhilePainted = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        }
        return false;
    }

private:
    QWidget* FWindow;
    std::function<bool()> FWorkStarted;
    bool FDialogGone = false;
};

// A load or save paints the window under the closed dialog first, and runs under the busy cursor.
TEST_F(Commands, ALoadOrSavePaintsTheWindowFirstAndShowsTheBusyCursor)
{
    bool loaded = false;
    Form->Memo1->OnChange = [&](TObject*) { loaded = true; };
    const struct {
        TButton* Button;
        std::string Name;
        std::function<bool()> WorkStarted;
    } commands[] = {
        {Form->Button1, A(), [&] { return loaded; }},
        {Form->Button3, C(), [&] { return fs::exists(C()); }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.Name);
        TPaintWatch watch(WidgetOf(Form.get()), c.WorkStarted);
        TModalScript().FileDialog(Q(c.Name)).Run([&] { Click(c.Button); });
        EXPECT_TRUE(c.WorkStarted());
        EXPECT_TRUE(watch.PaintedBeforeWork);
        EXPECT_TRUE(watch.BusyWhilePainted);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

} // namespace
