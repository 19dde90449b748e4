// The three file commands with their dialogs scripted in-process: what they write, what they show, and
// how the current file name and the save dialog's name change.
#include "mainwindow/Unit1.h"
#include "platform/Files.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Modal.h"
#include "tests/support/Reasons.h"
#include "tests/support/TestSupport.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTest>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TModalScript;
using testsupport::WriteFileBytes;

namespace {

// Clicks the main form's three buttons (Button1 opens, Button2 saves, Button3 saves as) while a
// TModalScript answers the dialogs and boxes in the order its steps were added. Run gives back
// what was seen, one entry per step, so seen[0] is the file dialog and seen[1] the box or question
// after it. Each test then compares the memo, the bytes on disk and the names held by the two file
// dialogs. The fixture supplies a fresh folder and a shown form; the table-driven tests replace
// the form for each row, so no name or text carries over between rows.
class Commands : public testing::Test {
protected:
    // The two files differ in their line breaks on purpose: a.txt ends in LF and comes into the
    // memo as CR LF, while b.txt already has CR LF and comes in unchanged.
    void SetUp() override
    {
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
        QApplication::setActiveWindow(WidgetOf(Form.get()));
        // The focus check in the failed load test needs an active window, so the set-up stops here
        // if the window never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(Form.get())));
        WriteFileBytes(A(), "text of A\n");
        WriteFileBytes(B(), "text of B\r\n");
        // The old working directory has to be noted before the move into the temporary folder, as
        // TearDown goes back to it.
        Previous = fs::current_path();
        fs::current_path(Dir.Path());
    }

    // Runs before the members are destroyed, so the temporary folder is no longer the working
    // directory when Dir goes.
    void TearDown() override { fs::current_path(Previous); }

    // A click as the user makes it: a failure goes to the failure display, not to the test.
    static void Click(TButton* button) { static_cast<QPushButton*>(WidgetOf(button))->click(); }

    std::string A() const { return (Dir / "a.txt").string(); }
    std::string B() const { return (Dir / "b.txt").string(); }
    // Unlike a.txt and b.txt, this file is not made by SetUp, so a Save As to it creates a file
    // and is asked nothing.
    std::string C() const { return (Dir / "c.txt").string(); }
    // The open dialog's file name doubles as the program's current file: it is the name that Save
    // writes to.
    std::string Current() const { return Form->OpenDialog1->FileName(); }
    std::string SaveName() const { return Form->SaveDialog1->FileName(); }
    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    // Declared first and so destroyed last: the form is gone before its folder.
    testsupport::TTempDir Dir;
    fs::path Previous;
    std::unique_ptr<TForm1> Form;
};

TEST_F(Commands, SaveRightAfterStartShowsTheCreateFailureAndWritesNothing)
{
    Form->Memo1->SetTextBuf("typed");
    // Nothing has been opened yet, so Save works with an empty name and the script expects a
    // failure box and no file dialog.
    const auto seen = TModalScript().Box().Run([&] { Click(Form->Button2); });
    EXPECT_EQ(seen[0].Text, QStringLiteral("Cannot create file \"\". No such file or directory."));
    EXPECT_EQ(seen[0].Title, FromUtf8(Application->Title()));
    EXPECT_EQ(Current(), "");
    // Counts the folder's entries: the two files from SetUp and no third one.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 2)
        << "only a.txt and b.txt";
    EXPECT_EQ(Form->Memo1->GetText(), "typed");
}

TEST_F(Commands, OpenOfAMissingNameFailsYetBecomesTheCurrentFileThatSaveCreates)
{
    Form->Memo1->SetTextBuf("kept text");
    const std::string missing = (Dir / "new.txt").string();
    // The name is confirmed in the dialog first and the load fails after that, hence two steps:
    // the dialog, then the box.
    const auto seen = TModalScript().FileDialog(Q(missing)).Box().Run([&] { Click(Form->Button1); });
    EXPECT_EQ(seen[1].Text, Q("Cannot open file \"" + missing + "\". No such file or directory."));
    // The name is taken over before the load is tried and is not put back when the load fails.
    EXPECT_EQ(Current(), missing);
    EXPECT_EQ(Form->Memo1->GetText(), "kept text");

    // No script around this click: the file does not exist, so Save has nothing to ask about and
    // simply creates it.
    Click(Form->Button2);
    EXPECT_EQ(ReadFileBytes(missing), "kept text");
}

TEST_F(Commands, CurrentFileNameFollowsItsStateTable)
{
    enum class TStart { Empty, A };
    enum class TEvent { OpenConfirmed, SaveAsWritten, SaveAsFailed, Save, OpenCancelled, SaveAsCancelled };
    // Chosen stands for the name confirmed in the row's dialog; Empty and A are the start states
    // kept as they were.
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
    // The parent folder is never made, so creating this file fails whatever rights the test runs
    // with.
    const std::string unwritable = (Dir / "no such folder" / "x.txt").string();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        // A new form starts with an empty current name, which is the start state Empty without
        // further steps.
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
        Form->Memo1->SetTextBuf("memo text");
        // Sets the name without loading the file, so the form has not read what a.txt holds. The
        // Save row depends on this: it is asked before replacing.
        if (r.Start == TStart::A)
            Form->OpenDialog1->SetFileName(A());
        // A recognisable earlier name, so that a cancelled Save As can be told from one that
        // clears or changes the name.
        Form->SaveDialog1->SetFileName("/earlier/name.txt");
        // Stays empty in the rows that end in Empty or A; only the events whose confirmed name
        // must become current fill it.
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
            // The save dialog and the current file part ways here: the dialog keeps the failed
            // name, while the current name stays at the start state.
            TModalScript().FileDialog(Q(unwritable)).Box().Run([&] { Click(Form->Button3); });
            EXPECT_EQ(SaveName(), unwritable) << "the save dialog keeps the name it was confirmed with";
            break;
        case TEvent::Save:
            // A was named but never read here: replacing it is asked first.
            TModalScript().Answer(QStringLiteral("Заменить")).Run([&] { Click(Form->Button2); });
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
        // Puts the folder back for the next row: Save has overwritten a.txt, and a c.txt left
        // behind would make the next Save As ask about replacing it. Removing a file that is not
        // there is no error.
        WriteFileBytes(A(), "text of A\n");
        fs::remove(C());
    }
}

TEST_F(Commands, OpenThenSaveAsThenSaveWritesTheSaveAsFileAndBothDialogsOfferIt)
{
    auto seen = TModalScript().FileDialog(Q(A())).Run([&] { Click(Form->Button1); });
    EXPECT_EQ(Form->Memo1->GetText(), "text of A\r\n");

    // b.txt exists from SetUp, so the confirmed name is followed by the replace question, which
    // the second step answers.
    seen = TModalScript().FileDialog(Q(B())).Answer(QStringLiteral("Заменить")).Run([&] {
        Click(Form->Button3);
    });
    EXPECT_EQ(seen[0].Kind, QStringLiteral("save"));
    EXPECT_EQ(seen[0].Text, QString()) << "after an Open, Save As does not offer the opened file";
    EXPECT_EQ(ReadFileBytes(B()), "text of A\r\n") << "Save As replaces an existing file once told to";

    Form->Memo1->SetTextBuf("edited");
    // Needs no answer, unlike a Save to a file the form has only been given by name: the form
    // itself wrote b.txt just before.
    Click(Form->Button2);
    EXPECT_EQ(ReadFileBytes(B()), "edited");
    EXPECT_EQ(ReadFileBytes(A()), "text of A\n");

    // One script covers both clicks: its first cancelled dialog belongs to Open, its second to
    // Save As.
    seen = TModalScript().FileDialog(std::nullopt).FileDialog(std::nullopt).Run([&] {
        Click(Form->Button1);
        Click(Form->Button3);
    });
    EXPECT_EQ(seen[0].Kind, QStringLiteral("open"));
    // The dialog offers the bare name, and the folder is reported apart from it.
    EXPECT_EQ(seen[0].Text, QStringLiteral("b.txt"));
    EXPECT_EQ(seen[0].Folder, Q(Dir.Path().string()));
    EXPECT_EQ(seen[1].Text, QStringLiteral("b.txt"));
    EXPECT_EQ(Current(), B());
}

TEST_F(Commands, AFailedLoadKeepsTheEditAreaAndTheProgramGoesOn)
{
    Form->Memo1->SetTextBuf("before");
    const std::string fifo = (Dir / "fifo").string();
    // A FIFO exists and has a name like a file but is not a regular one. A plain open for reading
    // would wait for a writer, so the load has to refuse it instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto seen = TModalScript().FileDialog(Q(fifo)).Box().Run([&] { Click(Form->Button1); });
    EXPECT_EQ(seen[1].Text, Q("Cannot open file \"" + fifo + "\". ") +
                                QString::fromUtf8(testsupport::NotRegularText) + u'.');
    EXPECT_EQ(Form->Memo1->GetText(), "before");
    // Polled and not checked once, so that a focus that returns a little after the click still
    // counts.
    EXPECT_TRUE(testsupport::WaitFor([&] { return QApplication::focusWidget() == WidgetOf(Form->Button1); }))
        << "the focus is back on the button that was clicked";
}

// Every file below the folder by its bytes, and what it holds.
std::map<std::string, std::string> Tree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        // A FIFO is noted by a marker and never read, since reading it could block. Folders get no
        // entry, so two trees that differ only in empty folders compare equal.
        if (e.is_fifo())
            files[e.path().string()] = "(fifo)";
        else if (e.is_regular_file())
            files[e.path().string()] = ReadFileBytes(e.path());
    }
    return files;
}

// A name typed in Open, Save As and then Save, in the locale's code page: the file that holds the text is
// named by exactly the expected bytes, no other file changes, and a failure names it as it was typed.
TEST_F(Commands, TypedNamesAreTakenAsTypedInTheCodePageThroughOpenSaveAndSaveAs)
{
    // The expected bytes are written out for UTF-8 and for CP1251, so under another code page the
    // test stops at once.
    const bool utf8 = TCodePage::System().IsUtf8();
    ASSERT_TRUE(utf8 || TCodePage::System().Name() == "CP1251") << TCodePage::System().Name();
    const QString lacks =
        QStringLiteral("Знака %1 нет в кодировке CP1251, и в имени файла его не записать. Измените имя.");
    // A path of 4000 bytes: folders of 200 bytes down to a name of the rest, at most 250.
    fs::path deep = Dir.Path();
    // Each pass adds 201 bytes, a slash and 200 letters, until the last name fits in 250. From a
    // folder path of 20 bytes, 3979 are left at first; 19 passes take 3819 of them, and a file
    // name of 160 completes the 4000.
    while (4000 - deep.string().size() - 1 > 250)
        deep /= std::string(200, 'd');
    fs::create_directories(deep);
    const std::string longPath = (deep / std::string(4000 - deep.string().size() - 1, 'f')).string();

    struct Row {
        const char* Title;
        QString Typed;
        std::optional<std::string> Bytes; // in the locale's code page; none: refused with Refusal
        QString Shown = {};               // how a failure names it; empty: as typed
        QString Refusal = {};
        int Error = 0; // Save As fails with this
    };
    // This letter takes two bytes in UTF-8, so 127 of them are 254 bytes; one more letter "x"
    // makes 255, the longest name common Linux file systems take, and "xy" makes 256, which fails
    // with ENAMETOOLONG. In CP1251 the letter is one byte, so there 255 and 256 of it are used.
    const QString ya127 = QString(127, QChar(0x44F));
    // A row without bytes expects the dialog itself to refuse the name. Under CP1251 the
    // decomposed name is refused because of its combining mark U+0306; it is not quietly composed
    // into one letter that the code page has.
    const Row rows[] = {
        {"double quotes, and an existing file's name among them", QStringLiteral(R"(say "hi" "b.txt" "a.txt)"),
         R"(say "hi" "b.txt" "a.txt)"},
        {"spaces around", QStringLiteral("  two spaces before, one after "), "  two spaces before, one after "},
        {"a leading dash", QStringLiteral("-rf"), "-rf"},
        {"what a shell or glob would take", QStringLiteral("#1 *?[ab]{c,d} $HOME ~ 'q' `x` \\ ;&|<>"),
         "#1 *?[ab]{c,d} $HOME ~ 'q' `x` \\ ;&|<>"},
        {"a pasted newline", QStringLiteral("line\nbreak"), "line\nbreak", QStringLiteral("line\\x0Abreak")},
        {"the look of an escape", QStringLiteral("\\x98"), "\\x98"},
        {"Cyrillic", QStringLiteral("Привет.txt"),
         utf8 ? "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt" : "\xCF\xF0\xE8\xE2\xE5\xF2.txt"},
        {"the euro sign", QString::fromUtf16(u"\u20AC 100"), utf8 ? "\xE2\x82\xAC 100" : "\x88 100"},
        {"decomposed: kept so, where it can be held", QString::fromUtf16(u"\u0438\u0306\u043E\u0434"),
         utf8 ? std::optional<std::string>("\xD0\xB8\xCC\x86\xD0\xBE\xD0\xB4") : std::nullopt, {},
         lacks.arg(QStringLiteral("U+0306"))},
        {"not in Windows-1251", QString::fromUtf16(u"Gr\u00FC\u00DFe"),
         utf8 ? std::optional<std::string>("Gr\xC3\xBC\xC3\x9F" "e") : std::nullopt, {},
         lacks.arg(QStringLiteral("«ü»"))},
        {"255 bytes", utf8 ? ya127 + QLatin1Char('x') : QString(255, QChar(0x44F)),
         utf8 ? [] { std::string b; for (int i = 0; i < 127; ++i) b += "\xD1\x8F"; return b + "x"; }()
              : std::string(255, '\xFF')},
        {"256 bytes", utf8 ? ya127 + QStringLiteral("xy") : QString(256, QChar(0x44F)),
         utf8 ? [] { std::string b; for (int i = 0; i < 127; ++i) b += "\xD1\x8F"; return b + "xy"; }()
              : std::string(256, '\xFF'),
         {}, {}, ENAMETOOLONG},
        {"a path of 4000 bytes", QString::fromStdString(longPath), longPath},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
        Form->Memo1->SetTextBuf("the row's text");
        // Taken after the form is up and just before the click, so any difference later comes from
        // the command.
        const auto before = Tree(Dir.Path());
        auto seen = r.Error != 0 ? TModalScript().FileDialog(r.Typed).Box().Run([&] { Click(Form->Button3); })
                                 : TModalScript().FileDialog(r.Typed).Run([&] { Click(Form->Button3); });
        // A refused name never leaves the dialog: the reason is in the dialog's message, the save
        // dialog's name stays empty and the folder is unchanged.
        if (!r.Bytes) {
            EXPECT_EQ(seen[0].Message, r.Refusal);
            EXPECT_EQ(SaveName(), "");
            EXPECT_EQ(Tree(Dir.Path()), before);
            continue;
        }
        EXPECT_EQ(seen[0].Message, QString()) << "the name was taken";
        // The long path is absolute already; the other names are relative and land in the
        // temporary folder.
        const std::string path = r.Bytes->front() == '/' ? *r.Bytes : (Dir / *r.Bytes).string();
        // Only the pasted newline is shown otherwise than typed: as \x0A, so that the name stays
        // on one line of the box.
        const QString shown = r.Shown.isEmpty() ? r.Typed : r.Shown;
        const QString named = r.Typed.front() == u'/' ? shown : Q(Dir.Path().string()) + u'/' + shown;
        EXPECT_EQ(SaveName(), path);
        if (r.Error != 0) {
            // The system's error text comes in the locale's code page and is decoded before it is
            // compared.
            EXPECT_EQ(seen[1].Text, QStringLiteral("Cannot create file \"") + named + QStringLiteral("\". ") +
                                        DecodeAnsi(SysErrorMessage(r.Error)) + u'.');
            EXPECT_EQ(Tree(Dir.Path()), before);
            continue;
        }
        // The tree from before plus one entry: a file under a slightly different name, or a change
        // to another file, would break the equality.
        auto after = before;
        after[path] = "the row's text";
        EXPECT_EQ(Tree(Dir.Path()), after) << "exactly the typed name's file, nothing else";
        EXPECT_EQ(Current(), path);

        // Open by the same name reads that very file.
        Form->Memo1->SetTextBuf("changed");
        // The memo was changed first, so the old text can only come back by reading the file.
        TModalScript().FileDialog(r.Typed).Run([&] { Click(Form->Button1); });
        EXPECT_EQ(Form->Memo1->GetText(), "the row's text");

        // Gone, it fails under its name as typed; Save then makes it again under the same bytes.
        fs::remove(path);
        // The same name is confirmed again, but the file is gone: the dialog takes it and the load
        // fails.
        seen = TModalScript().FileDialog(r.Typed).Box().Run([&] { Click(Form->Button1); });
        EXPECT_EQ(seen[1].Text, QStringLiteral("Cannot open file \"") + named + QStringLiteral("\". ") +
                                    DecodeAnsi(SysErrorMessage(ENOENT)) + u'.');
        EXPECT_EQ(Current(), path);
        Form->Memo1->SetTextBuf("saved again");
        // With the file gone there is nothing to replace, so Save asks nothing.
        Click(Form->Button2);
        after[path] = "saved again";
        EXPECT_EQ(Tree(Dir.Path()), after);
        fs::remove(path);
    }
}

// Names the listing gives, chosen in the dialog's list: Open, Save and Save As reach exactly those bytes,
// whatever the locale makes of them, and a failure shows each byte.
TEST_F(Commands, ChosenNamesKeepTheirBytesThroughOpenSaveAndSaveAs)
{
    const bool utf8 = TCodePage::System().IsUtf8();
    ASSERT_TRUE(utf8 || TCodePage::System().Name() == "CP1251") << TCodePage::System().Name();
    struct Row {
        const char* Title;
        std::string Bytes;
        QString Shown; // in the list, by the locale
    };
    // What the list shows depends on the locale, the bytes do not. Bytes that do not decode appear
    // one by one as \xHH. Under CP1251 the three UTF-8 letters of "При" are six bytes and show as
    // six characters.
    const Row rows[] = {
        {"a byte neither set decodes", "\x98 odd.txt", QStringLiteral("\\x98 odd.txt")},
        {"Windows-1251 Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2.txt",
         utf8 ? QStringLiteral("\\xCF\\xF0\\xE8\\xE2\\xE5\\xF2.txt") : QStringLiteral("Привет.txt")},
        {"UTF-8 Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8.txt",
         utf8 ? QStringLiteral("При.txt") : QStringLiteral("РџСЂРё.txt")},
        {"decomposed", "\xD0\xB8\xCC\x86.txt",
         utf8 ? QString::fromUtf16(u"\u0438\u0306.txt") : QString::fromUtf16(u"Р\u0451\u041C\u2020.txt")},
        {"a control character", "tab\there", QStringLiteral("tab\\x09here")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        const std::string path = (Dir / r.Bytes).string();
        WriteFileBytes(path, "chosen\n");
        // A FIFO with the same odd bytes in its name gives a load that surely fails, so the
        // failure text can be checked for that name.
        ASSERT_EQ(mkfifo((path + ".fifo").c_str(), 0600), 0);
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
        // Holds both the new file and the FIFO; the steps below only replace the file's content in
        // this map.
        auto before = Tree(Dir.Path());

        // Picks the entry by the way it is shown, yet the current name must come out as the bytes
        // on disk and not as the shown text turned back into bytes.
        TModalScript().FileDialogChoose(r.Shown).Run([&] { Click(Form->Button1); });
        EXPECT_EQ(Form->Memo1->GetText(), "chosen\r\n");
        EXPECT_EQ(Current(), path);

        Form->Memo1->SetTextBuf("saved");
        Click(Form->Button2);
        before[path] = "saved";
        EXPECT_EQ(Tree(Dir.Path()), before) << "Save after Open writes exactly the bytes opened";

        Form->Memo1->SetTextBuf("saved as");
        // Save As asks about an existing file even when it is the current one that Save has just
        // written without asking.
        auto asked = TModalScript().FileDialogChoose(r.Shown).Answer(QStringLiteral("Заменить")).Run([&] {
            Click(Form->Button3);
        });
        EXPECT_EQ(asked[1].Text, QStringLiteral("Файл «") + Q(Dir.Path().string()) + u'/' + r.Shown +
                                     QStringLiteral("» уже есть. Заменить его?"));
        before[path] = "saved as";
        EXPECT_EQ(Tree(Dir.Path()), before);
        EXPECT_EQ(SaveName(), path);

        // The list shows the suffix as it is, so the FIFO is found under the file's shown name
        // with ".fifo" added.
        const auto seen = TModalScript().FileDialogChoose(r.Shown + QStringLiteral(".fifo")).Box().Run([&] {
            Click(Form->Button1);
        });
        EXPECT_EQ(seen[1].Text, QStringLiteral("Cannot open file \"") + Q(Dir.Path().string()) + u'/' +
                                    r.Shown + QStringLiteral(".fifo\". ") +
                                    QString::fromUtf8(testsupport::NotRegularText) + u'.');
        fs::remove(path);
        fs::remove(path + ".fifo");
    }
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
        // Installed on the application, the filter sees the events of all its widgets, the
        // dialog's included. Qt drops the filter when this object is destroyed, so a watch covers
        // just the scope it lives in.
        QApplication::instance()->installEventFilter(this);
    }

    bool PaintedBeforeWork = false;
    bool BusyWhilePainted = false;

protected:
    // Two steps in order: the hiding of a dialog arms the watch, and after that a paint of the
    // main window or of a widget in it counts as long as the work has not started.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && qobject_cast<QDialog*>(watched) != nullptr)
            FDialogGone = true;
        // A paint the dialog's own loop makes as it ends may come first; the command's own is the one
        // under the busy cursor.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == FWindow && FDialogGone && !FWorkStarted()) {
            // Null when no override cursor is set, which counts as not busy.
            const QCursor* cursor = QGuiApplication::overrideCursor();
            const bool busy = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
            // Once set, the flag stays: a later paint without the busy cursor does not clear it.
            PaintedBeforeWork = PaintedBeforeWork || busy;
            BusyWhilePainted = BusyWhilePainted || busy;
        }
        // The event goes on to its receiver, so watching changes nothing in how the program runs.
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
    // The memo's change event marks the moment the file's text arrives, which is when the load's
    // work counts as started.
    Form->Memo1->OnChange = [&](TObject*) { loaded = true; };
    const struct {
        TButton* Button;
        std::string Name;
        // Asked at each paint that could count, so it must be cheap and free of side effects.
        std::function<bool()> WorkStarted;
    } commands[] = {
        {Form->Button1, A(), [&] { return loaded; }},
        {Form->Button3, C(), [&] { return fs::exists(C()); }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.Name);
        // Made anew for each command, so the closed dialog of the first one does not arm the watch
        // for the second.
        TPaintWatch watch(WidgetOf(Form.get()), c.WorkStarted);
        TModalScript().FileDialog(Q(c.Name)).Run([&] { Click(c.Button); });
        // Shows that the command really did its work; without it, a command that did nothing could
        // still pass the paint checks.
        EXPECT_TRUE(c.WorkStarted());
        EXPECT_TRUE(watch.PaintedBeforeWork);
        EXPECT_TRUE(watch.BusyWhilePainted);
        // The busy cursor must be taken off again by the time the click returns.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

} // namespace
