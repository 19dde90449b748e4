// The questions asked before text is lost: closing and Open over changed text, Save As over a file that is
// there, Save over a file another program changed; and a file with NUL bytes, said at Open and kept.
#include "mainwindow/Unit1.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/MemoDriver.h"
#include "tests/support/Modal.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::ReadFileBytes;
using testsupport::TModalScript;
using testsupport::WriteFileBytes;

namespace {

const QString Save = QStringLiteral("Сохранить");
const QString Discard = QStringLiteral("Не сохранять");
const QString Replace = QStringLiteral("Заменить");
const QString Escape = QStringLiteral("Escape");
const QString Return = QStringLiteral("Return");

class Questions : public testing::Test {
public:
    void SetUp() override
    {
        NewForm();
        WriteFileBytes(A(), "text of A\n");
        WriteFileBytes(B(), "text of B\n");
    }

    void NewForm()
    {
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
        QApplication::setActiveWindow(WidgetOf(Form.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(Form.get())));
    }

    static void Click(TButton* button) { static_cast<QPushButton*>(WidgetOf(button))->click(); }
    // The close box, Alt+F4 or the system menu: a close event to the window.
    void CloseWindow() const { WidgetOf(Form.get())->close(); }
    bool Open() const { return WidgetOf(Form.get())->isVisible(); }
    void Type(const char* text) const
    {
        QTest::keyClicks(testsupport::TMemoDriver(Form->Memo1).Widget(), QString::fromUtf8(text));
    }
    void OpenFile(const std::string& path) const
    {
        TModalScript().FileDialog(Q(path)).Run([&] { Click(Form->Button1); });
        ASSERT_EQ(Form->OpenDialog1->FileName(), path);
    }

    std::string A() const { return (Dir / "a.txt").string(); }
    std::string B() const { return (Dir / "b.txt").string(); }
    std::string C() const { return (Dir / "c.txt").string(); }
    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    testsupport::TTempDir Dir;
    std::unique_ptr<TForm1> Form;
};

// The buttons a box showed, in any order, the default one marked.
QStringList Buttons(const testsupport::TModalSeen& seen)
{
    QStringList buttons = seen.Message.split(u'|');
    buttons.sort();
    return buttons;
}

// Closing and Open over changed text, each answer, with and without a current file.
TEST_F(Questions, ChangedTextIsSavedDroppedOrKeptAsTheUserSaysBeforeCloseAndOpen)
{
    enum class TWhen { Close, Open };
    enum class TSaveAs { None, Confirmed, Cancelled }; // the dialog that saving without a file brings
    struct Row {
        const char* Title;
        TWhen When;
        bool HasFile; // a.txt opened before the typing
        QString Answer;
        TSaveAs SaveAs;
        bool Goes;          // the window closes, or Open's dialog comes (and is cancelled)
        const char* AHolds; // at the end
        const char* CHolds; // c.txt at the end; null: not there
    };
    const char* const a = "text of A\n";
    const char* const saved = "text of A\r\ntyped";
    const Row rows[] = {
        {"close, Escape", TWhen::Close, true, Escape, TSaveAs::None, false, a, nullptr},
        {"close, Return saves", TWhen::Close, true, Return, TSaveAs::None, true, saved, nullptr},
        {"close, discard", TWhen::Close, true, Discard, TSaveAs::None, true, a, nullptr},
        {"close, save", TWhen::Close, true, Save, TSaveAs::None, true, saved, nullptr},
        {"close, no file, save as", TWhen::Close, false, Save, TSaveAs::Confirmed, true, a, "typed"},
        {"close, no file, save as cancelled", TWhen::Close, false, Save, TSaveAs::Cancelled, false, a,
         nullptr},
        {"close, no file, discard", TWhen::Close, false, Discard, TSaveAs::None, true, a, nullptr},
        {"Open, Escape", TWhen::Open, true, Escape, TSaveAs::None, false, a, nullptr},
        {"Open, discard", TWhen::Open, true, Discard, TSaveAs::None, true, a, nullptr},
        {"Open, save", TWhen::Open, true, Save, TSaveAs::None, true, saved, nullptr},
        {"Open, no file, save as", TWhen::Open, false, Save, TSaveAs::Confirmed, true, a, "typed"},
        {"Open, no file, save as cancelled", TWhen::Open, false, Save, TSaveAs::Cancelled, false, a, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        NewForm();
        WriteFileBytes(A(), a);
        fs::remove(C());
        if (r.HasFile) {
            OpenFile(A());
            testsupport::TMemoDriver(Form->Memo1).MoveToEnd();
        }
        Type("typed");
        TModalScript script;
        script.Answer(r.Answer);
        if (r.SaveAs != TSaveAs::None)
            script.FileDialog(r.SaveAs == TSaveAs::Confirmed ? std::optional<QString>(Q(C())) : std::nullopt);
        if (r.When == TWhen::Open && r.Goes)
            script.FileDialog(std::nullopt);
        const auto seen = script.Run([&] {
            if (r.When == TWhen::Close)
                CloseWindow();
            else
                Click(Form->Button1);
        });
        EXPECT_EQ(seen[0].Text,
                  r.HasFile ? QStringLiteral("Сохранить изменения в файле «") + Q(A()) +
                                  QStringLiteral("»? Если не сохранить, они пропадут.")
                            : QStringLiteral("Сохранить набранный текст? Если не сохранить, он пропадёт."));
        EXPECT_EQ(Buttons(seen[0]), QStringList({"Не сохранять", "Отмена", "Сохранить*"}))
            << "the default answer keeps the text";
        if (r.When == TWhen::Close) {
            EXPECT_EQ(Open(), !r.Goes);
        } else if (r.Goes) {
            EXPECT_EQ(seen.back().Kind, QStringLiteral("open"));
        }
        EXPECT_EQ(ReadFileBytes(A()), r.AHolds);
        EXPECT_EQ(fs::exists(C()), r.CHolds != nullptr);
        if (r.CHolds != nullptr) {
            EXPECT_EQ(ReadFileBytes(C()), r.CHolds);
        }
        if (!r.Goes) {
            EXPECT_EQ(Form->Memo1->GetText(), r.HasFile ? "text of A\r\ntyped" : "typed") << "the text stays";
        }
    }
}

// Text that has no changes closes and opens at once: unedited, saved, loaded, or edited and undone.
TEST_F(Questions, UnchangedTextClosesAndOpensWithoutAQuestion)
{
    const struct {
        const char* Title;
        std::function<void(Questions&)> Make;
    } rows[] = {
        {"just started", [](Questions&) {}},
        {"set by the program", [](Questions& t) { t.Form->Memo1->SetTextBuf("from the program"); }},
        {"opened", [](Questions& t) { t.OpenFile(t.A()); }},
        {"typed, then undone",
         [](Questions& t) {
             t.OpenFile(t.A());
             t.Type("xy");
             QTest::keyClick(WidgetOf(t.Form->Memo1), Qt::Key_Z, Qt::ControlModifier);
             QTest::keyClick(WidgetOf(t.Form->Memo1), Qt::Key_Z, Qt::ControlModifier);
         }},
        {"typed, then saved",
         [](Questions& t) {
             t.OpenFile(t.A());
             t.Type("xy");
             TModalScript().Run([&] { Click(t.Form->Button2); });
         }},
        {"typed, then saved as",
         [](Questions& t) {
             t.Type("xy");
             TModalScript().FileDialog(Q(t.C())).Run([&] { Click(t.Form->Button3); });
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Title);
        NewForm();
        fs::remove(C());
        r.Make(*this);
        ASSERT_FALSE(Form->Memo1->Modified());
        const auto seen = TModalScript().FileDialog(std::nullopt).Run([&] { Click(Form->Button1); });
        EXPECT_EQ(seen[0].Kind, QStringLiteral("open")) << "Open goes straight to its dialog";
        CloseWindow();
        EXPECT_FALSE(Open());
    }
    NewForm();
    Type("x");
    EXPECT_TRUE(Form->Memo1->Modified()) << "a key is a change";
}

// A failed save on the way out keeps the window and the text, and says why.
TEST_F(Questions, AFailedSaveOnCloseKeepsTheWindowAndTheText)
{
    const fs::path folder = Dir / "gone";
    fs::create_directory(folder);
    WriteFileBytes(folder / "x.txt", "x\n");
    OpenFile((folder / "x.txt").string());
    Type("typed");
    fs::remove_all(folder);
    const auto seen = TModalScript().Answer(Save).Box().Run([&] { CloseWindow(); });
    EXPECT_EQ(seen[1].Text, QStringLiteral("Cannot create file \"") + Q((folder / "x.txt").string()) +
                                QStringLiteral("\". No such file or directory."));
    EXPECT_TRUE(Open());
    EXPECT_EQ(Form->Memo1->GetText(), "typedx\r\n");
    EXPECT_TRUE(Form->Memo1->Modified());
}

// Save As onto a file that is there asks in the dialog; only "Заменить" replaces it, and the dialog stays
// open for another name otherwise.
TEST_F(Questions, SaveAsOntoAFileThatIsThereAsksAndKeepsItByDefault)
{
    const struct {
        QString Answer;
        bool Replaced;
    } rows[] = {{Return, false}, {Escape, false}, {QStringLiteral("Отмена"), false}, {Replace, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Answer.toStdString());
        NewForm();
        WriteFileBytes(B(), "text of B\n");
        Form->Memo1->SetTextBuf("new text");
        const auto seen =
            TModalScript().FileDialog(Q(B())).Answer(r.Answer).Run([&] { Click(Form->Button3); });
        EXPECT_EQ(seen[1].Text,
                  QStringLiteral("Файл «") + Q(B()) + QStringLiteral("» уже есть. Заменить его?"));
        EXPECT_EQ(Buttons(seen[1]), QStringList({"Заменить", "Отмена*"}));
        EXPECT_EQ(seen[0].Message, r.Replaced ? QString() : QStringLiteral("(still open)"));
        EXPECT_EQ(ReadFileBytes(B()), r.Replaced ? "new text" : "text of B\n");
        EXPECT_EQ(Form->OpenDialog1->FileName(), r.Replaced ? B() : "");
    }
    // A name that is not there is taken at once.
    TModalScript().FileDialog(Q(C())).Run([&] { Click(Form->Button3); });
    EXPECT_EQ(ReadFileBytes(C()), "new text");
}

// Save over a file that another program changed since it was opened or saved here asks first; the default
// keeps that program's text.
TEST_F(Questions, SaveAsksBeforeItReplacesAFileAnotherProgramChanged)
{
    const struct {
        const char* Title;
        std::function<void(const std::string&)> Change; // null: none
        bool Asks;
    } changes[] = {
        {"unchanged", nullptr, false},
        {"a line appended", [](const std::string& p) { WriteFileBytes(p, ReadFileBytes(p) + "more\n"); },
         true},
        {"replaced by another file of the same bytes",
         [](const std::string& p) {
             const std::string bytes = ReadFileBytes(p);
             WriteFileBytes(p + ".new", bytes);
             fs::rename(p + ".new", p);
         },
         true},
        {"rewritten in place, same size", [](const std::string& p) { WriteFileBytes(p, "TEXT OF A\n"); },
         true},
        {"removed", [](const std::string& p) { fs::remove(p); }, false},
    };
    for (const auto& c : changes) {
        for (const QString& answer : {Return, Replace}) {
            SCOPED_TRACE(std::string(c.Title) + ", " + answer.toStdString());
            NewForm();
            WriteFileBytes(A(), "text of A\n");
            OpenFile(A());
            Type("typed ");
            if (c.Change)
                c.Change(A());
            const std::string theirs = fs::exists(A()) ? ReadFileBytes(A()) : "";
            TModalScript script;
            if (c.Asks)
                script.Answer(answer);
            const auto seen = script.Run([&] { Click(Form->Button2); });
            if (c.Asks) {
                EXPECT_EQ(seen[0].Text,
                          QStringLiteral("Файл «") + Q(A()) +
                              QStringLiteral("» изменила другая программа после того, как он был "
                                             "здесь открыт или сохранён. Заменить его текстом из "
                                             "окна? Её изменения пропадут."));
                EXPECT_EQ(Buttons(seen[0]), QStringList({"Заменить", "Отмена*"}));
            }
            const bool saved = !c.Asks || answer == Replace;
            EXPECT_EQ(ReadFileBytes(A()), saved ? "typed text of A\r\n" : theirs);
            EXPECT_EQ(Form->Memo1->Modified(), !saved);
            if (saved) { // the file as written here is no other program's change
                EXPECT_NO_THROW(TModalScript().Run([&] { Click(Form->Button2); }));
            }
        }
    }
}

// A file the edit area was not loaded from (its Open failed) is not replaced without a question.
TEST_F(Questions, SaveAfterAFailedOpenAsksBeforeItReplacesTheFileThatWasNotRead)
{
    Form->Memo1->SetTextBuf("other");
    Form->Memo1->SetMaxLength(8);
    const std::string big = (Dir / "big.txt").string();
    WriteFileBytes(big, "0123456789");
    TModalScript().FileDialog(Q(big)).Box().Run([&] { Click(Form->Button1); });
    ASSERT_EQ(Form->OpenDialog1->FileName(), big);
    const auto seen = TModalScript().Answer(Return).Run([&] { Click(Form->Button2); });
    EXPECT_EQ(seen[0].Text, QStringLiteral("Файл «") + Q(big) +
                                QStringLiteral("» не был здесь открыт, и его текста в окне нет. Заменить его "
                                               "текстом из окна?"));
    EXPECT_EQ(ReadFileBytes(big), "0123456789");
    TModalScript().Answer(Replace).Run([&] { Click(Form->Button2); });
    EXPECT_EQ(ReadFileBytes(big), "other");
}

// NUL bytes: the whole file is shown and saved, and Open says once that it is no plain text.
TEST_F(Questions, AFileWithNulBytesIsShownWholeSavedWholeAndSaidSoAtOpen)
{
    const std::string nul = (Dir / "nul.txt").string();
    const std::string bytes = "abc\0def\r\n"s;
    WriteFileBytes(nul, bytes);
    const auto seen = TModalScript().FileDialog(Q(nul)).Answer(Return).Run([&] { Click(Form->Button1); });
    EXPECT_EQ(seen[1].Text,
              QStringLiteral("Файл «") + Q(nul) + QStringLiteral("» — не простой текст в кодировке ") +
                  Q(TCodePage::System().Name()) +
                  QStringLiteral(" (в нём есть нулевые байты): при сохранении его байты CR и LF "
                                 "станут CR LF."));
    EXPECT_EQ(Buttons(seen[1]), QStringList({"ОК*"}));
    EXPECT_EQ(Form->Memo1->GetText(), bytes);
    EXPECT_FALSE(Form->Memo1->Modified());
    TModalScript().Run([&] { Click(Form->Button2); }); // no question: a box would be unanswered
    EXPECT_EQ(ReadFileBytes(nul), bytes);
    // A file without NUL says nothing.
    TModalScript().FileDialog(Q(A())).Run([&] { Click(Form->Button1); });
    EXPECT_EQ(Form->Memo1->GetText(), "text of A\r\n");
}

// A backup copy that an interrupted save left beside the file, holding other bytes: Open says what it is
// and what to do. One that holds what the file holds, or that its save marked as spent, says nothing.
TEST_F(Questions, OpenSaysWhatABackupCopyLeftBesideTheFileIs)
{
    const std::string backup = A() + ".fayly-backup";
    WriteFileBytes(backup, "older text of A\n");
    const auto seen = TModalScript().FileDialog(Q(A())).Answer(Return).Run([&] { Click(Form->Button1); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].Text,
              QStringLiteral("Рядом с файлом «") + Q(A()) + QStringLiteral("» лежит «") + Q(backup) +
                  QStringLiteral("»: копия его прежнего текста, которую оставило прерванное "
                                 "сохранение, и в ней не то, что в файле. Если файл цел, удалите "
                                 "копию; если нет, откройте копию и сохраните её текст под именем "
                                 "файла."));
    EXPECT_EQ(Buttons(seen[1]), QStringList({"ОК*"}));
    EXPECT_EQ(Form->Memo1->GetText(), "text of A\r\n");

    for (const char* kind : {"the same bytes", "spent"}) {
        SCOPED_TRACE(kind);
        WriteFileBytes(backup, kind == "spent"s ? "older text of A\n" : "text of A\n");
        fs::permissions(backup, kind == "spent"s ? fs::perms::owner_read : fs::perms(0600));
        TModalScript().FileDialog(Q(A())).Run([&] { Click(Form->Button1); }); // a box would be unanswered
        EXPECT_EQ(Form->OpenDialog1->FileName(), A());
        fs::permissions(backup, fs::perms(0600));
    }
}

} // namespace
