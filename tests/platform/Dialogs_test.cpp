// The file dialogs: what they start with and list, how the keyboard drives them, and what a confirmed or
// cancelled dialog leaves in FileName, byte for byte.
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/qt/FileDialog_p.h"
#include "platform/qt/FolderList_p.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/support/Modal.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>
#include <QWindow>

namespace {

namespace fs = std::filesystem;
using testsupport::TModalScript;
using testsupport::TModalSeen;
using testsupport::WriteFileBytes;

// Looks the widget up by object name at whatever depth it sits in the dialog. A missing or
// differently typed widget throws with its name, so callers may use the result without a null
// check, and renaming an object in the dialog shows up here as a clear message.
template <class T> T* Child(QWidget* dialog, const char* name)
{
    T* child = dialog->findChild<T*>(QLatin1String(name));
    if (child == nullptr)
        throw std::runtime_error(std::string("no ") + name + " in the dialog");
    return child;
}

// Runs the dialog with fn driving the file dialog that comes up; a dialog fn leaves open is cancelled.
bool Drive(TOpenDialog& dialog, const std::function<void(TFileDialogWidget&)>& fn)
{
    (void)Application->Title(); // the script's timers need the application object
    // Written inside Run below, when Execute returns, and read after it. Execute blocks in the
    // dialog's own event loop, so the step has to be registered before the call that opens the
    // dialog.
    bool confirmed = false;
    TModalScript()
        .Step([&](QWidget* modal, TModalSeen&) {
            auto* d = dynamic_cast<TFileDialogWidget*>(modal);
            if (d == nullptr)
                throw std::runtime_error("not the file dialog");
            // QApplication::focusWidget() answers only for the active window, and many of the
            // tests compare it. Making the dialog active here spares them from depending on the
            // window system handing over activation in time.
            QApplication::setActiveWindow(d);
            fn(*d);
            // A script that confirmed or cancelled has already hidden the dialog. One that left it
            // open, also by returning early from a failed ASSERT inside the lambda, is cancelled
            // here; without that the modal loop would go on and Execute would not return.
            if (d->isVisible())
                d->reject();
        })
        .Run([&] { confirmed = dialog.Execute(); });
    return confirmed;
}

// The list's names from the top, as shown.
QStringList Shown(TFileDialogWidget& d)
{
    // Reads the model the view shows rather than the disk, so the result has the current sorting
    // and leaves out the hidden names while they are switched off. A position in this list is also
    // the row number in the model.
    const QAbstractItemModel* model = Child<QTreeView>(&d, "list")->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// The current index can lie in the size or time column, for instance after a click there, so it is
// moved to column 0 before the name is read. With no current entry the index is invalid and the
// result is an empty string.
QString CurrentName(TFileDialogWidget& d)
{
    return Child<QTreeView>(&d, "list")->currentIndex().siblingAtColumn(0).data().toString();
}

// A folder of files and folders; "\x98" is a byte that neither UTF-8 nor Windows-1251 decodes.
struct TFolderFixture {
    testsupport::TTempDir Dir;
    TFolderFixture()
    {
        fs::create_directory(Dir / "sub");
        fs::create_directory(Dir / "Zeta folder");
        fs::create_directory(Dir / ".hidden folder");
        // The target is relative, so it is resolved from the folder that holds the link and works
        // wherever the temporary directory lies. The link must be listed among the folders, like
        // the folder it leads to.
        fs::create_directory_symlink("sub", Dir / "link to sub");
        // Each name serves a check: file2 and file10 for ordering numbers by value, A.txt and
        // b.txt for mixed case, the dotted one for hiding. The last is a tab between "tab" and
        // "here", since the escape ends after the t; the dialog shows it as tab\x09here.
        for (const char* name : {"A.txt", "b.txt", "file2", "file10", ".hidden", "\x98 odd", "tab\there"})
            WriteFileBytes(Dir / name, "x");
        WriteFileBytes(Dir / "sub" / "inner.txt", "inner");
        // An undecodable folder one level down, so that a path can be built out of typed text, a
        // completed name that is not valid text, and typed text again.
        fs::create_directory(Dir / "sub" / "\x98 box");
        // 1500 bytes make 1500 / 1024 = 1.46, which the size column rounds to 1.5 in its kilobyte
        // unit. The listing test relies on this size.
        WriteFileBytes(Dir / "outer.txt", std::string(1500, 'o'));
    }
    std::string Path(std::string_view name = {}) const
    {
        // Without a name this is the fixture's folder itself, the form in which tests compare it
        // with d.Folder(). With a name it is the full path in raw bytes, also for names that do
        // not decode.
        return name.empty() ? Dir.Path().string() : (Dir / name).string();
    }
};

// Each kind of dialog is run twice on the same object: first cancelled with Escape, then confirmed
// with a typed name. The second run starts from the FileName that the cancelled one had to leave
// untouched, so the order of the two matters.
TEST(FileDialogs, RunModalOverTheApplicationTransientForTheActiveFormAndReturnTheFullPathOrNothing)
{
    TFolderFixture f;
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    form.Show();
    QWidget* formWidget = WidgetOf(&form);
    QApplication::setActiveWindow(formWidget);
    // The form has to be active before the dialog opens, because the dialog is expected to take
    // the active form as its parent and to give the focus back to it afterwards.
    ASSERT_TRUE(QTest::qWaitForWindowActive(formWidget));
    // Gives the form a known focus widget, so that the return of the focus can be checked once the
    // dialog has closed.
    button->SetFocus();
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        std::unique_ptr<TOpenDialog> dialog =
            save ? std::make_unique<TSaveDialog>(&form) : std::make_unique<TOpenDialog>(&form);
        const std::string start = f.Path("outer.txt");
        dialog->SetFileName(start);

        EXPECT_FALSE(Drive(*dialog, [&](TFileDialogWidget& d) {
            EXPECT_EQ(d.IsSave(), save);
            EXPECT_EQ(d.windowTitle(), save ? QStringLiteral("Сохранить как") : QStringLiteral("Открыть"));
            EXPECT_EQ(Child<QPushButton>(&d, "accept")->text(),
                      save ? QStringLiteral("Сохранить") : QStringLiteral("Открыть"));
            EXPECT_EQ(Child<QPushButton>(&d, "cancel")->text(), QStringLiteral("Отмена"));
            QStringList labels;
            // QLabel::text() returns the text with its ampersand, so the comparison below also
            // pins which letter is the keyboard shortcut of the label.
            for (const QLabel* label : d.findChildren<QLabel*>())
                labels << label->text();
            EXPECT_TRUE(labels.contains(QStringLiteral("&Имя файла:")) &&
                        labels.contains(QStringLiteral("&Папка:")))
                << labels.join(u'|').toStdString();
            EXPECT_EQ(d.findChildren<QComboBox*>().size(), 1)
                << "the folder's path, and no list of file types";
            EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
            EXPECT_TRUE(d.isSizeGripEnabled());
            EXPECT_NE(d.minimumSize(), d.maximumSize()) << "resizable";
            EXPECT_EQ(d.parentWidget(), formWidget);
            // The native window handle exists only once the dialog has been shown. The ASSERT
            // leaves just this lambda, after which Drive cancels the dialog and the test goes on.
            ASSERT_NE(d.windowHandle(), nullptr);
            EXPECT_EQ(d.windowHandle()->transientParent(), formWidget->windowHandle());
            EXPECT_EQ(Child<QLineEdit>(&d, "name")->text(), QStringLiteral("outer.txt"));
            // The whole name comes up selected, so that the first key typed replaces it.
            EXPECT_EQ(Child<QLineEdit>(&d, "name")->selectedText(), QStringLiteral("outer.txt"));
            EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(&d, "name"));
            EXPECT_EQ(d.Folder(), f.Path());
            EXPECT_EQ(CurrentName(d), QStringLiteral("outer.txt"));
            QTest::keyClick(&d, Qt::Key_Escape);
            EXPECT_FALSE(d.isVisible()) << "Escape cancels";
        }));
        EXPECT_EQ(dialog->FileName(), start) << "a cancelled dialog leaves FileName alone";
        // Activation and focus come back through the event loop after Execute has returned, so the
        // check polls for them instead of looking once.
        EXPECT_TRUE(testsupport::WaitFor([&] { return QApplication::focusWidget() == WidgetOf(button); }))
            << "the focus is back where it was";

        // A relative name typed in the dialog comes back absolute, also when no such file exists.
        EXPECT_TRUE(Drive(*dialog, [&](TFileDialogWidget& d) {
            auto* name = Child<QLineEdit>(&d, "name");
            name->setText(QStringLiteral("new name"));
            QTest::keyClick(name, Qt::Key_Return);
        }));
        // The relative name is joined to the folder the dialog shows, which here comes from
        // outer.txt, and not to the process's current directory. The dialog hands back a name and
        // creates no file.
        EXPECT_EQ(dialog->FileName(), f.Path("new name"));
        EXPECT_FALSE(fs::exists(f.Path("new name")));
    }
}

// Where the dialog starts and what its name field holds, by the FileName it has and the other dialogs'.
TEST(FileDialogs, StartInTheFolderOfTheirNameElseOfARelatedFileElseTheCurrentOne)
{
    TFolderFixture f;
    testsupport::TTempDir current;
    // The current directory belongs to the whole process, so it is remembered here and put back at
    // the end of the test; otherwise later tests would run from a temporary directory made for
    // this one.
    const fs::path previous = fs::current_path();
    fs::current_path(current.Path());
    struct Row {
        const char* Title;
        // Own is the FileName of the dialog that is run, Other that of a second dialog under the
        // same owner which is never opened. Other decides the folder only in the row where Own is
        // empty.
        std::string Own, Other;
        std::string Folder;
        QString Name;
    };
    // The parent folder does not exist, so the dialog falls back to the current directory and
    // keeps the full path in its name field. Confirming that absolute path must give back the same
    // bytes, although another folder is on show.
    const std::string missing = f.Path("no such folder/x.txt");
    const Row rows[] = {
        {"its own folder", f.Path("sub/inner.txt"), f.Path("b.txt"), f.Path("sub"),
         QStringLiteral("inner.txt")},
        {"its folder is gone: the whole name", missing, {}, current.Path().string(), ShowBytes(missing)},
        {"no name: the other dialog's folder", {}, f.Path("sub/inner.txt"), f.Path("sub"), QString()},
        {"nothing: the current folder", {}, {}, current.Path().string(), QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        // The common owner is what relates the two dialogs. A new owner and new dialogs for each
        // row keep the names of one row from reaching the next.
        TComponent owner(nullptr);
        auto* open = new TOpenDialog(&owner);
        auto* save = new TSaveDialog(&owner);
        open->SetFileName(r.Other);
        save->SetFileName(r.Own);
        EXPECT_TRUE(Drive(*save, [&](TFileDialogWidget& d) {
                        EXPECT_EQ(d.Folder(), r.Folder);
                        EXPECT_EQ(Child<QLineEdit>(&d, "name")->text(), r.Name);
                        QStringList places;
                        for (int i = 0; i < Child<QListWidget>(&d, "places")->count(); ++i)
                            places << Child<QListWidget>(&d, "places")->item(i)->text();
                        // Both rows with an Other name a file in sub: the first through the
                        // dialog's own name, the third through the other dialog's. So the list of
                        // places must offer sub in either case.
                        if (!r.Other.empty()) {
                            EXPECT_TRUE(places.contains(QStringLiteral("sub")))
                                << places.join(u'|').toStdString();
                        }
                        // Confirmed as it came up: the name it started with, exactly.
                        QTest::keyClick(Child<QLineEdit>(&d, "name"), Qt::Key_Return);
                        // With an empty name field there is nothing to confirm. The dialog is
                        // cancelled, Drive returns false, and FileName stays empty as the checks
                        // after it expect.
                        if (r.Own.empty())
                            d.reject();
                    }) == !r.Own.empty());
        EXPECT_EQ(save->FileName(), r.Own);
    }
    fs::current_path(previous);
}

// The order expected is the three visible folders, then A.txt, b.txt, file2, file10 and outer.txt.
// Comparing byte by byte would put file10 before file2, so the check needs a collation that knows
// numbers.
TEST(FileDialogs, ListFoldersFirstInTheLocalesOrderShowingEveryNameAndHiddenOnesOnCtrlH)
{
    TFolderFixture f;
    TOpenDialog dialog(nullptr);
    dialog.SetFileName(f.Path("b.txt"));
    Drive(dialog, [&](TFileDialogWidget& d) {
        const QStringList names = Shown(d);
        // Gives the row of a name, or -1 when it is not listed. Names are looked up in the form
        // shown, where an undecodable or control byte stands as a backslash, x and two hex digits.
        const auto at = [&](const char* name) { return names.indexOf(QString::fromUtf8(name)); };
        for (const char* folder : {"sub", "Zeta folder", "link to sub"})
            for (const char* file : {"A.txt", "b.txt", "file2", "outer.txt", "\\x98 odd", "tab\\x09here"}) {
                ASSERT_GE(at(folder), 0) << folder << " in " << names.join(u'|').toStdString();
                ASSERT_GE(at(file), 0) << file << " in " << names.join(u'|').toStdString();
                EXPECT_LT(at(folder), at(file)) << folder << " before " << file;
            }
        EXPECT_LT(at("A.txt"), at("b.txt"));
        EXPECT_LT(at("b.txt"), at("file2"));
        EXPECT_LT(at("file2"), at("file10")) << "numbers by their value";
        EXPECT_LT(at("file10"), at("outer.txt"));
        EXPECT_EQ(at(".hidden"), -1);
        EXPECT_EQ(at(".hidden folder"), -1);

        const QAbstractItemModel* model = Child<QTreeView>(&d, "list")->model();
        const int outer = static_cast<int>(at("outer.txt"));
        // The decimal sign is taken from the default locale, so the test holds under whatever
        // locale it is run in: 1500 bytes read as 1,5 or 1.5 with the unit behind.
        EXPECT_EQ(model->index(outer, 1).data().toString(),
                  QStringLiteral("1%1%2 КБ").arg(QLocale().decimalPoint(), "5"));
        // The text of the time depends on the locale, the time zone and the moment the fixture was
        // made, so only its presence is checked here. The year in it is checked in the test of
        // sizes and times.
        EXPECT_FALSE(model->index(outer, 2).data().toString().isEmpty());
        EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Имя"));
        EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Размер"));
        EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Изменён"));

        // Ctrl+H, typed in the name field, shows them; once more hides them again.
        auto* name = Child<QLineEdit>(&d, "name");
        // The key goes to the name field, where the focus is when the dialog opens, and must still
        // work the dialog's check box. The text is compared afterwards because the field must not
        // take the key as an edit.
        QTest::keyClick(name, Qt::Key_H, Qt::ControlModifier);
        EXPECT_TRUE(Child<QCheckBox>(&d, "hidden")->isChecked());
        EXPECT_GE(Shown(d).indexOf(QStringLiteral(".hidden")), 0);
        EXPECT_LT(Shown(d).indexOf(QStringLiteral(".hidden folder")),
                  Shown(d).indexOf(QStringLiteral("A.txt")));
        EXPECT_EQ(name->text(), QStringLiteral("b.txt")) << "Ctrl+H is no key of the name field";
        QTest::keyClick(name, Qt::Key_H, Qt::ControlModifier);
        EXPECT_EQ(Shown(d).indexOf(QStringLiteral(".hidden")), -1);
    });
}

// A link that leads nowhere is an entry like any other: the folder that holds it opens, as the start folder
// or gone into, and lists it as a link.
TEST(FileDialogs, OpenEveryFolderThatCanBeReadWhateverItsLinksDo)
{
    struct Row {
        const char* Title;
        const char* Link;
        const char* Target;
    };
    // Following these links fails in different ways: the target is missing, the link leads to
    // itself, or a regular file stands where a folder would have to be. The lock's target is not
    // meant as a path at all. None of these failures may count as a failure to read the folder.
    const Row rows[] = {
        {"a link to nothing", "gone", "no such file"},
        {"a link to itself", "loop", "loop"},
        {"an editor's lock", ".#notes.txt", "user@host.4321:1700000000"},
        {"a hidden link to nothing", ".gone", "/no/such/place"},
        {"a link through a file", "through", "a.txt/x"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        testsupport::TTempDir top;
        const fs::path folder = top / "folder";
        fs::create_directory(folder);
        WriteFileBytes(folder / "a.txt", "a");
        // The target is stored as plain text and is not looked up when the link is made, which is
        // why links that lead nowhere can be created at all.
        fs::create_symlink(r.Target, folder / r.Link);
        const TFolderListing listing = ReadFolder(folder.string());
        // ReadFolder returns both entries also for the two links whose names start with a dot.
        // Leaving hidden names out is therefore done above it, in the dialog, and the listing
        // itself must succeed.
        EXPECT_EQ(listing.Error, 0);
        EXPECT_EQ(listing.Entries.size(), 2u);

        // Used twice, once with the folder as the start folder and once after going into it by
        // name, because the two ways in could treat a broken link differently.
        const auto lists = [&](TFileDialogWidget& d) {
            EXPECT_EQ(d.Folder(), folder.string());
            EXPECT_FALSE(Child<QLabel>(&d, "message")->isVisibleTo(&d))
                << Child<QLabel>(&d, "message")->text().toStdString();
            // Two of the links have names that start with a dot and would be missing from the list
            // otherwise. With the box checked, each row expects the same two names.
            Child<QCheckBox>(&d, "hidden")->setChecked(true);
            const QStringList names = Shown(d);
            EXPECT_EQ(names.size(), 2) << names.join(u'|').toStdString();
            EXPECT_TRUE(names.contains(QString::fromUtf8(r.Link)) && names.contains(QStringLiteral("a.txt")))
                << names.join(u'|').toStdString();
            const QAbstractItemModel* model = Child<QTreeView>(&d, "list")->model();
            // The row is found by name, because the place of the link in the order differs from
            // row to row of the table.
            const QModelIndex link =
                model->index(static_cast<int>(names.indexOf(QString::fromUtf8(r.Link))), 0);
            EXPECT_EQ(link.data(Qt::ToolTipRole).toString(),
                      QStringLiteral("Ссылка на «%1», которого нет").arg(QString::fromUtf8(r.Target)));
            EXPECT_TRUE(link.siblingAtColumn(1).data().toString().isEmpty()) << "no size of its own";
        };
        TOpenDialog dialog(nullptr);
        dialog.SetFileName((folder / "a.txt").string());
        Drive(dialog, lists);
        // The file named here does not exist, but its folder does, and that is enough for the
        // dialog to start in top. The typed name "folder" is then relative to top and leads into
        // the folder under test.
        dialog.SetFileName((top / "elsewhere.txt").string());
        Drive(dialog, [&](TFileDialogWidget& d) {
            auto* name = Child<QLineEdit>(&d, "name");
            name->setText(QStringLiteral("folder"));
            QTest::keyClick(name, Qt::Key_Return);
            lists(d);
        });
    }
}

// While the dialog is open, the list follows what is made and removed in its folder; a folder removed
// is said to be gone, and nothing is saved into it.
TEST(FileDialogs, FollowTheFolderShownWhileTheyAreOpen)
{
    TFolderFixture f;
    // A save dialog is needed for the last step, which confirms a file that does not exist yet.
    TSaveDialog dialog(nullptr);
    dialog.SetFileName(f.Path("b.txt"));
    const bool confirmed = Drive(dialog, [&](TFileDialogWidget& d) {
        auto* name = Child<QLineEdit>(&d, "name");
        // Text and current entry are set up before the folder changes, so that the checks further
        // down can tell a list that was refreshed in place from one that was built anew and lost
        // them.
        name->setText(QStringLiteral("typed"));
        const QString current = CurrentName(d);
        WriteFileBytes(f.Dir / "made meanwhile.txt", "new");
        // News of a change in the folder arrives through the event loop some time after the write,
        // so the list is polled until it has caught up.
        EXPECT_TRUE(
            testsupport::WaitFor([&] { return Shown(d).contains(QStringLiteral("made meanwhile.txt")); }));
        fs::remove(f.Dir / "A.txt");
        EXPECT_TRUE(testsupport::WaitFor([&] { return !Shown(d).contains(QStringLiteral("A.txt")); }));
        EXPECT_EQ(CurrentName(d), current) << "the current entry stays";
        EXPECT_EQ(name->text(), QStringLiteral("typed")) << "and what was typed";

        const fs::path doomed = f.Dir / "doomed";
        fs::create_directory(doomed);
        WriteFileBytes(doomed / "inside.txt", "x");
        // Typing the name of a folder goes into it. From here the folder shown is one the test can
        // remove while f itself stays in place for the way back.
        name->setText(QStringLiteral("doomed"));
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_EQ(d.Folder(), doomed.string());
        ASSERT_EQ(Shown(d), QStringList{QStringLiteral("inside.txt")});
        fs::remove_all(doomed);
        auto* message = Child<QLabel>(&d, "message");
        // Relative to the dialog, isVisibleTo tells whether the line is switched on, whatever the
        // state of the window around it.
        EXPECT_TRUE(testsupport::WaitFor([&] { return message->isVisibleTo(&d); }));
        EXPECT_EQ(message->text(), QStringLiteral("Папки %1 больше нет.").arg(ShowBytes(doomed.string())));
        EXPECT_EQ(Shown(d), QStringList()) << "no entries that are gone";
        // The folder is gone but the dialog is still in it. Return must neither confirm nor fall
        // back to another folder: it adds the request to choose another one to the message and
        // leaves the typed name in place.
        name->setText(QStringLiteral("saved.txt"));
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible()) << "nothing is saved into a folder that is gone";
        EXPECT_EQ(message->text(),
                  QStringLiteral("Папки %1 больше нет. Выберите другую.").arg(ShowBytes(doomed.string())));
        // Going up from the vanished folder reaches the fixture's folder, which clears the
        // message. The name typed before is still in the field, so the next Return confirms
        // saved.txt there.
        QTest::keyClick(Child<QTreeView>(&d, "list"), Qt::Key_Backspace);
        EXPECT_EQ(d.Folder(), f.Path());
        EXPECT_FALSE(message->isVisibleTo(&d));
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(dialog.FileName(), f.Path("saved.txt"));
}

// A click on a column header orders by it, folders still first; a second click turns the order round.
TEST(FileDialogs, SortByTheColumnClickedFoldersFirst)
{
    testsupport::TTempDir dir;
    fs::create_directory(dir / "f1");
    fs::create_directory(dir / "f2");
    const auto now = fs::file_time_type::clock::now();
    // Size and age order the files differently, so sorting by the wrong column shows. By size they
    // run small, mid and same, big; by time, oldest first, same, big, mid, small. Two files share
    // the size 200 to test ties.
    const struct {
        const char* Name;
        std::size_t Size;
        int HoursAgo;
    } files[] = {{"big", 3000, 30}, {"mid", 200, 20}, {"small", 1, 10}, {"same", 200, 40}};
    for (const auto& file : files) {
        WriteFileBytes(dir / file.Name, std::string(file.Size, 'x'));
        // Set after the file is written, since writing sets the time anew. Whole hours between the
        // files keep the order clear whatever precision the file system stores.
        fs::last_write_time(dir / file.Name, now - std::chrono::hours(file.HoursAgo));
    }
    struct Row {
        int Column;
        QStringList Order;
    };
    // The rows are clicks in a row on one dialog, so each depends on the sorting the one before it
    // left: a new column starts ascending, the same column again turns round. Turning the size
    // order round keeps mid before same, where reversing the list would swap them. The folders
    // change places only when the names are turned round.
    const Row rows[] = {
        {1, {"f1", "f2", "small", "mid", "same", "big"}},
        {1, {"f1", "f2", "big", "mid", "same", "small"}}, // ties stay in the order by name
        {2, {"f1", "f2", "same", "big", "mid", "small"}},
        {2, {"f1", "f2", "small", "mid", "big", "same"}},
        {0, {"f1", "f2", "big", "mid", "same", "small"}},
        {0, {"f2", "f1", "small", "same", "mid", "big"}},
    };
    TOpenDialog dialog(nullptr);
    dialog.SetFileName((dir / "mid").string());
    Drive(dialog, [&](TFileDialogWidget& d) {
        auto* list = Child<QTreeView>(&d, "list");
        QHeaderView* header = list->header();
        for (const Row& r : rows) {
            SCOPED_TRACE(r.Column);
            // The middle of the section is clicked, because near its edges the header takes the
            // mouse for a column being resized. The position is in the coordinates of the
            // viewport, which is also where the click is sent.
            const QPoint at(header->sectionViewportPosition(r.Column) + header->sectionSize(r.Column) / 2,
                            header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(Shown(d), r.Order);
            EXPECT_EQ(CurrentName(d), QStringLiteral("mid")) << "the current entry stays";
        }
    });
}

// Sizes in the units people read, the exact one at hand; times with their year in every locale; columns
// wide enough for what they hold, the name's the last to give up width.
TEST(FileDialogs, ShowSizesAndTimesWholeInColumnsWideEnough)
{
    // Holds the default locale as it was. It is set back after the loop, since the default applies
    // to the whole process and later tests format sizes with it.
    const QLocale before;
    struct Row {
        QLocale Locale;
        std::int64_t Size;
        QString Shown;
        QString Exact;
    };
    // Builds the exact size with the group separator Qt has for Russian instead of a fixed
    // character, so {"1", "000"} becomes 1000 with that separator after the 1.
    const auto grouped = [](const QStringList& groups) {
        return groups.join(QLocale(QLocale::Russian).groupSeparator()) + QStringLiteral(" байт");
    };
    // The unit changes at 1000, not at 1024, so that no more than three digits stand before the
    // decimal sign: 999 stays in bytes, while 1000 / 1024 = 0.98 shows as 1,0 of the next unit. In
    // the same way 1023 megabytes become 1,0 of the unit above. 1288490189 / 2^30 is 1.2, and
    // 12000000000 / 2^30 is 11.18, shown as 11,2. An empty Exact leaves the tooltip unchecked.
    const Row rows[] = {
        {QLocale(QLocale::Russian), 0, QStringLiteral("0 байт"), QStringLiteral("0 байт")},
        {QLocale(QLocale::Russian), 2, QStringLiteral("2 байта"), QStringLiteral("2 байта")},
        {QLocale(QLocale::Russian), 999, QStringLiteral("999 байт"), QStringLiteral("999 байт")},
        {QLocale(QLocale::Russian), 1000, QStringLiteral("1,0 КБ"), grouped({"1", "000"})},
        {QLocale(QLocale::Russian), 1288490189, QStringLiteral("1,2 ГБ"),
         grouped({"1", "288", "490", "189"})},
        {QLocale(QLocale::Russian), 12'000'000'000, QStringLiteral("11,2 ГБ"),
         grouped({"12", "000", "000", "000"})},
        {QLocale(QLocale::Russian), 1023LL << 20, QStringLiteral("1,0 ГБ"), {}},
        {QLocale::c(), 1288490189, QStringLiteral("1.2 ГБ"), QStringLiteral("1288490189 байт")},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1LL << 40, QStringLiteral("1.0 ТБ"), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Shown.toStdString());
        // Set before the dialog is made, so that what it formats follows this row's locale.
        QLocale::setDefault(r.Locale);
        testsupport::TTempDir dir;
        WriteFileBytes(dir / "file", "");
        fs::resize_file(dir / "file", static_cast<std::uintmax_t>(r.Size)); // sparse: no room taken
        // 23:00 UTC on 28 December is still in 2027 in every time zone, since the largest offsets
        // move it by about half a day. The check for the year therefore does not depend on where
        // the test runs.
        const auto when = std::chrono::sys_days(std::chrono::year(2027) / 12 / 28) + std::chrono::hours(23);
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point(when)), 0}};
        // The first entry is the access time, left alone by UTIME_OMIT, and the second the
        // modification time that the dialog shows. The call has to come after resize_file, which
        // would set the modification time to now.
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
        TOpenDialog dialog(nullptr);
        dialog.SetFileName((dir / "file").string());
        Drive(dialog, [&](TFileDialogWidget& d) {
            auto* list = Child<QTreeView>(&d, "list");
            const QModelIndex size = list->model()->index(0, 1);
            EXPECT_EQ(size.data().toString(), r.Shown);
            if (!r.Exact.isEmpty()) {
                EXPECT_EQ(size.data(Qt::ToolTipRole).toString(), r.Exact);
            }
            const QString time = list->model()->index(0, 2).data().toString();
            EXPECT_TRUE(time.contains(QStringLiteral("2027"))) << time.toStdString();
            const QFontMetrics metrics = list->fontMetrics();
            QHeaderView* header = list->header();
            // The column must be wider than the bare text, as the cell also needs room for its
            // margins. Comparing with the font's own measure keeps this independent of the font in
            // use.
            EXPECT_GT(header->sectionSize(1), metrics.horizontalAdvance(size.data().toString()));
            EXPECT_GT(header->sectionSize(2), metrics.horizontalAdvance(time)) << time.toStdString();

            // Narrowed: the time gives up width first, then the size, and the name last.
            const int size1 = header->sectionSize(1);
            const int time1 = header->sectionSize(2);
            // Sets the width of the viewport rather than of the widget: the difference between the
            // two, taken up by the frame and the like, is added back to the size asked for. The
            // layout may follow later, so the result tells whether the width was reached.
            const auto narrow = [&](int width) {
                list->resize(list->width() - list->viewport()->width() + width, list->height());
                return testsupport::WaitFor([&] { return list->viewport()->width() == width; });
            };
            // The viewport now has just the room that the size and time columns took up before.
            // The name must still get more than those two together, and the time must have become
            // narrower than it was.
            ASSERT_TRUE(narrow(size1 + time1));
            EXPECT_GT(header->sectionSize(0), header->sectionSize(1) + header->sectionSize(2));
            EXPECT_LT(header->sectionSize(2), time1);
            // With only the former width of the size column left, the name takes all of it and the
            // two others shrink to nothing.
            ASSERT_TRUE(narrow(size1));
            EXPECT_EQ(header->sectionSize(0), size1);
            EXPECT_EQ(header->sectionSize(1) + header->sectionSize(2), 0);
        });
    }
    // Undoes the setDefault calls of the loop.
    QLocale::setDefault(before);
}

// However a name is picked, FileName gets the bytes of the entry or of what was typed, never a lookalike.
TEST(FileDialogs, HandBackTheBytesOfTheEntryChosenOrOfTheNameTyped)
{
    // One fixture serves all the rows, which works because confirming a dialog only yields a name
    // and writes nothing to the folder.
    TFolderFixture f;
    struct Row {
        const char* Title;
        std::function<void(TFileDialogWidget&)> Pick;
        std::string Expected;
    };
    // Makes the entry current by its shown text and returns the list, so that a key can be sent to
    // it in the same expression. An entry that is not there throws, as otherwise the row would go
    // on with the wrong one current.
    const auto select = [](TFileDialogWidget& d, const QString& shown) {
        auto* list = Child<QTreeView>(&d, "list");
        const QModelIndexList found =
            list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, shown, 1, Qt::MatchExactly);
        if (found.isEmpty())
            throw std::runtime_error("no entry " + shown.toStdString());
        list->setFocus();
        list->setCurrentIndex(found.front());
        return list;
    };
    // Sends real key events after clearing the field, unlike setText, so that completion starts as
    // it does for a user. What is typed this way belongs to no entry of the list, even if it looks
    // like one.
    const auto type = [](TFileDialogWidget& d, const QString& text) {
        auto* name = Child<QLineEdit>(&d, "name");
        name->clear();
        QTest::keyClicks(name, text);
        return name;
    };
    // Each row starts in the fixture's folder with b.txt in the name field, and its Pick has to
    // end with the dialog confirmed; otherwise Drive cancels it and the row fails.
    const Row rows[] = {
        {"Return on an entry that does not decode",
         [&](TFileDialogWidget& d) {
             // The shown text has eight characters, a backslash, x, 9, 8 and the rest, but the
             // name on the disk has five bytes. The expected result is the bytes.
             QTest::keyClick(select(d, QStringLiteral("\\x98 odd")), Qt::Key_Return);
         },
         f.Path("\x98 odd")},
        {"a double click on a name with a control character",
         [&](TFileDialogWidget& d) {
             QTreeView* list = select(d, QStringLiteral("tab\\x09here"));
             const QPoint at = list->visualRect(list->currentIndex()).center();
             // As the window system gives it: a click, then a press that is a double click.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
         },
         f.Path("tab\there")},
        {"selected, then the button",
         [&](TFileDialogWidget& d) {
             // The field shows the escaped form, yet the button must give the entry's bytes. The
             // next row types the same eight characters and expects a name with a real backslash
             // in it, so the dialog has to know where the text came from.
             select(d, QStringLiteral("\\x98 odd"));
             EXPECT_EQ(Child<QLineEdit>(&d, "name")->text(), QStringLiteral("\\x98 odd"));
             Child<QPushButton>(&d, "accept")->click();
         },
         f.Path("\x98 odd")},
        {"the same text typed is taken as typed",
         [&](TFileDialogWidget& d) { QTest::keyClick(type(d, QStringLiteral("\\x98 odd")), Qt::Key_Return); },
         f.Path("\\x98 odd")},
        {"selected, then edited: what the field holds",
         [&](TFileDialogWidget& d) {
             select(d, QStringLiteral("\\x98 odd"));
             auto* name = Child<QLineEdit>(&d, "name");
             name->setFocus();
             name->end(false);
             // Removing one character turns the text into something no entry stands behind, so the
             // escape is now literal: the result begins with a backslash and ends in "od".
             QTest::keyClick(name, Qt::Key_Backspace);
             QTest::keyClick(name, Qt::Key_Return);
         },
         f.Path("\\x98 od")},
        {"completed from the list: the entry's bytes",
         [&](TFileDialogWidget& d) {
             // The prefix is matched against the shown form of the names, so the beginning of an
             // escape finds the entry that does not decode.
             QLineEdit* name = type(d, QStringLiteral("\\x9"));
             auto* popup = d.findChild<QCompleter*>()->popup();
             EXPECT_TRUE(popup->isVisible());
             // While the list of completions is open it is the popup that receives the keys. Down
             // makes the first offer current, and one Return both takes it and confirms the
             // dialog.
             QTest::keyClick(popup, Qt::Key_Down);
             QTest::keyClick(popup, Qt::Key_Return);
             (void)name;
         },
         f.Path("\x98 odd")},
        {"a path through a folder, folded",
         [&](TFileDialogWidget& d) {
             QTest::keyClick(type(d, QStringLiteral("sub/../sub/./inner.txt")), Qt::Key_Return);
         },
         f.Path("sub/inner.txt")},
        {"an absolute path",
         [&](TFileDialogWidget& d) {
             QTest::keyClick(type(d, QStringLiteral("/no/such/place.txt")), Qt::Key_Return);
         },
         "/no/such/place.txt"},
        {"a tilde is a name",
         [&](TFileDialogWidget& d) { QTest::keyClick(type(d, QStringLiteral("~/x")), Qt::Key_Return); },
         f.Path("~/x")},
        {"a folder selected, then the button: the name in the field goes into it",
         [&](TFileDialogWidget& d) {
             // Selecting a folder leaves the file name in the field as it was. In Save As a single
             // press of the button goes into the folder and confirms that name there, giving
             // sub/b.txt; the open dialog in the keyboard test only enters the folder on the same
             // press.
             select(d, QStringLiteral("sub"));
             EXPECT_EQ(Child<QLineEdit>(&d, "name")->text(), QStringLiteral("b.txt"));
             Child<QPushButton>(&d, "accept")->click();
         },
         f.Path("sub/b.txt")},
        {"a folder selected, then Return on the focused button",
         [&](TFileDialogWidget& d) {
             select(d, QStringLiteral("sub"));
             auto* accept = Child<QPushButton>(&d, "accept");
             accept->setFocus();
             QTest::keyClick(accept, Qt::Key_Return);
         },
         f.Path("sub/b.txt")},
        {"a folder selected, then a name typed: what is typed rules",
         [&](TFileDialogWidget& d) {
             // Typing after the selection cancels the folder as the target, so the result lies in
             // the folder shown and not in sub.
             select(d, QStringLiteral("sub"));
             QTest::keyClick(type(d, QStringLiteral("typed")), Qt::Key_Return);
         },
         f.Path("typed")},
        {"Tab completes a name that does not decode: the entry's bytes, and what is typed after them",
         [&](TFileDialogWidget& d) {
             // One entry fits the prefix, so Tab fills it in whole and the focus stays in the
             // field. The text typed afterwards is added to the entry's bytes, which must survive
             // it: 0x98 stays one byte in front of " odd.bak".
             QLineEdit* name = type(d, QStringLiteral("\\x9"));
             QTest::keyClick(name, Qt::Key_Tab);
             EXPECT_EQ(name->text(), QStringLiteral("\\x98 odd"));
             EXPECT_EQ(QApplication::focusWidget(), name);
             QTest::keyClicks(name, ".bak");
             QTest::keyClick(name, Qt::Key_Return);
         },
         f.Path("\x98 odd.bak")},
        {"a folder that does not decode picked from the completions, then a name typed on in it",
         [&](TFileDialogWidget& d) {
             // Three parts have to be joined in bytes: the typed "sub/", the completed folder
             // whose name does not decode, and the typed "/new.txt". A completion picked with the
             // mouse brings no slash of its own, so the slash is typed.
             QLineEdit* name = type(d, QStringLiteral("sub/\\x9"));
             auto* popup = d.findChild<QCompleter*>()->popup();
             ASSERT_TRUE(popup->isVisible());
             const QModelIndex entry = popup->model()->index(0, 0);
             QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(entry).center());
             EXPECT_EQ(name->text(), QStringLiteral("sub/\\x98 box"));
             QTest::keyClicks(name, "/new.txt");
             QTest::keyClick(name, Qt::Key_Return);
         },
         f.Path("sub/\x98 box/new.txt")},
        {"Tab completes a folder with its slash, then a name in it",
         [&](TFileDialogWidget& d) {
             // "su" fits only sub, and Tab adds the slash because it is a folder. After that "i"
             // is completed inside sub, where inner.txt is the one name that starts with it, and
             // the path typed so far is kept.
             QLineEdit* name = type(d, QStringLiteral("su"));
             QTest::keyClick(name, Qt::Key_Tab);
             EXPECT_EQ(name->text(), QStringLiteral("sub/"));
             QTest::keyClicks(name, "i");
             QTest::keyClick(name, Qt::Key_Tab);
             EXPECT_EQ(name->text(), QStringLiteral("sub/inner.txt"));
             QTest::keyClick(name, Qt::Key_Return);
         },
         f.Path("sub/inner.txt")},
        {"Tab with the list of completions open: to the common part, in the names' own case",
         [&](TFileDialogWidget& d) {
             // Both file2 and file10 fit "FI", so Tab goes as far as they agree and replaces the
             // typed capitals with the names' own letters. The added 1 leaves file10 as the only
             // match for the second Tab.
             QLineEdit* name = type(d, QStringLiteral("FI"));
             auto* popup = d.findChild<QCompleter*>()->popup();
             EXPECT_TRUE(popup->isVisible());
             QTest::keyClick(popup, Qt::Key_Tab);
             EXPECT_EQ(name->text(), QStringLiteral("file"));
             EXPECT_EQ(QApplication::focusWidget(), name);
             QTest::keyClicks(name, "1");
             QTest::keyClick(name, Qt::Key_Tab);
             QTest::keyClick(name, Qt::Key_Return);
         },
         f.Path("file10")},
        {"a typed folder name with its slash is entered",
         [&](TFileDialogWidget& d) {
             // The trailing slash marks a folder to go into, so the first Return does not close
             // the dialog. The second name is then taken relative to that folder.
             QLineEdit* name = type(d, QStringLiteral("Zeta folder/"));
             QTest::keyClick(name, Qt::Key_Return);
             EXPECT_EQ(d.Folder(), f.Path("Zeta folder"));
             QTest::keyClick(type(d, QStringLiteral("in zeta")), Qt::Key_Return);
         },
         f.Path("Zeta folder/in zeta")},
        {"the wheel over the folder box leaves the folder",
         [&](TFileDialogWidget& d) {
             auto* path = Child<QComboBox>(&d, "path");
             for (int notch = 0; notch < 3; ++notch) {
                 // A delta of 120 is one notch of a wheel. A combo box normally steps to another
                 // item on it, which here would change the folder, so the event is sent straight
                 // to the box several times to show that it does not.
                 const QPointF at = QRectF(path->rect()).center();
                 QWheelEvent wheel(at, path->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                                   Qt::NoScrollPhase, false);
                 QApplication::sendEvent(path, &wheel);
                 QApplication::processEvents(); // the box hands a new folder on through a queued call
             }
             EXPECT_EQ(d.Folder(), f.Path());
             EXPECT_EQ(d.focusWidget(), Child<QLineEdit>(&d, "name")) << "nor does it take the focus";
             QTest::keyClick(Child<QLineEdit>(&d, "name"), Qt::Key_Return);
         },
         f.Path("b.txt")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        // A new dialog for each row, so that neither the folder nor the name chosen in one row
        // carries over.
        TSaveDialog dialog(nullptr);
        dialog.SetFileName(f.Path("b.txt"));
        EXPECT_TRUE(Drive(dialog, r.Pick));
        EXPECT_EQ(dialog.FileName(), r.Expected);
    }
}

// One dialog object goes through several sessions, and each starts from the FileName the last one
// left: cancelled sessions keep b.txt, while a confirmed one replaces it. Where a session ended
// somewhere else, the name is set back before the next.
TEST(FileDialogs, AreDrivenByTheKeyboardAlone)
{
    TFolderFixture f;
    TOpenDialog dialog(nullptr);
    dialog.SetFileName(f.Path("b.txt"));
    EXPECT_FALSE(Drive(dialog, [&](TFileDialogWidget& d) {
        auto* list = Child<QTreeView>(&d, "list");
        // Sends Tab to whichever widget has the focus until the list has it. The limit ends the
        // loop if the list cannot be reached, and the ASSERT then reports it.
        for (int i = 0; i < 12 && QApplication::focusWidget() != list; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list) << "Tab reaches the list";
        QTest::keyClicks(list, "su");
        EXPECT_EQ(CurrentName(d), QStringLiteral("sub")) << "type-ahead";
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(d.Folder(), f.Path("sub")) << "Return opens a folder";
        EXPECT_EQ(Child<QLineEdit>(&d, "name")->text(), QStringLiteral("b.txt")) << "a folder is no name";
        // Typed right after "su" in the parent folder. If the search text lived on across the
        // change of folder, the list would look for "suin" and find nothing.
        QTest::keyClicks(list, "in");
        EXPECT_EQ(CurrentName(d), QStringLiteral("inner.txt")) << "type-ahead starts afresh in a new folder";
        EXPECT_EQ(Child<QLineEdit>(&d, "name")->text(), QStringLiteral("inner.txt"));
        QTest::keyClick(list, Qt::Key_Backspace);
        EXPECT_EQ(d.Folder(), f.Path()) << "Backspace goes up";
        EXPECT_EQ(CurrentName(d), QStringLiteral("sub")) << "to where it came from";
        QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(d.Folder(), f.Dir.Path().parent_path().string()) << "Alt+Up goes up";
        // Going up leaves the folder just left as the current entry, so Return in the list goes
        // straight back into it.
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(d.Folder(), f.Path()) << "and back in";
        // The first f finds file2. The second is not taken as a search for "ff" but moves on to
        // the next name with that letter, file10.
        QTest::keyClicks(list, "ff");
        EXPECT_EQ(CurrentName(d), QStringLiteral("file10")) << "one letter again steps on to the next name";
        auto* path = Child<QComboBox>(&d, "path");
        EXPECT_EQ(path->currentText(), ShowBytes(f.Path()));
        EXPECT_EQ(path->itemText(0), QStringLiteral("/"));
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible()) << "Escape cancels";
    }));
    EXPECT_EQ(dialog.FileName(), f.Path("b.txt"));

    // The buttons: the accept one is the default; a focused one acts on Return; a folder selected in the
    // list is what the accept button opens, and one the dialog only came from is not.
    EXPECT_TRUE(Drive(dialog, [&](TFileDialogWidget& d) {
        auto* list = Child<QTreeView>(&d, "list");
        auto* accept = Child<QPushButton>(&d, "accept");
        EXPECT_TRUE(accept->isDefault());
        list->setFocus();
        QTest::keyClicks(list, "su");
        accept->setFocus();
        // In the open dialog a selected folder is entered and the dialog stays open; b.txt remains
        // in the field for a later Return.
        QTest::keyClick(accept, Qt::Key_Return);
        EXPECT_EQ(d.Folder(), f.Path("sub")) << "Return on the focused button, a folder selected";
        EXPECT_EQ(Child<QLineEdit>(&d, "name")->text(), QStringLiteral("b.txt"));
        auto* name = Child<QLineEdit>(&d, "name");
        Child<QToolButton>(&d, "up")->click();
        list->setFocus();
        // After going up, sub is current only because the dialog came from there. Typing its name
        // makes it the user's own choice, and that is what lets Return in the name field open it.
        QTest::keyClicks(list, "su");
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(d.Folder(), f.Path("sub")) << "Return in the name field, a folder selected";
        // Return in a line edit also reaches the dialog's default button. If both acted on it, the
        // folder would be entered and b.txt confirmed by the same key.
        EXPECT_TRUE(d.isVisible()) << "and once only";
        auto* up = Child<QToolButton>(&d, "up");
        up->setFocus();
        // The focused button must act on Return in place of the default one, which would have
        // tried to confirm the name.
        QTest::keyClick(up, Qt::Key_Return);
        EXPECT_EQ(d.Folder(), f.Path()) << "Return on the focused up button";
        EXPECT_EQ(CurrentName(d), QStringLiteral("sub"));
        // Again sub is current without having been chosen. The button therefore takes the name in
        // the field, in the folder shown, and closes the dialog.
        accept->click();
        EXPECT_FALSE(d.isVisible()) << "the folder it came from is no choice: b.txt is taken";
    }));
    EXPECT_EQ(dialog.FileName(), f.Path("b.txt"));
    EXPECT_FALSE(Drive(dialog, [&](TFileDialogWidget& d) {
        auto* cancel = Child<QPushButton>(&d, "cancel");
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible()) << "Return on the focused Cancel";
    }));
    EXPECT_EQ(dialog.FileName(), f.Path("b.txt"));
    EXPECT_TRUE(Drive(dialog, [&](TFileDialogWidget& d) {
        auto* list = Child<QTreeView>(&d, "list");
        list->setFocus();
        QTest::keyClicks(list, "Ze");
        QTest::mouseClick(Child<QPushButton>(&d, "accept"), Qt::LeftButton);
        EXPECT_EQ(d.Folder(), f.Path("Zeta folder")) << "the button, a folder selected";
        auto* name = Child<QLineEdit>(&d, "name");
        name->setFocus();
        // The click before only went into the folder. This Return confirms the name that stayed in
        // the field, now in Zeta folder.
        QTest::keyClick(name, Qt::Key_Return);
    }));
    EXPECT_EQ(dialog.FileName(), f.Path("Zeta folder/b.txt"));
    // The session before ended in Zeta folder, so the name is set back for the dialog to start in
    // the fixture's folder again.
    dialog.SetFileName(f.Path("b.txt"));

    // Typed: a folder's name goes there, then a name in it is confirmed.
    EXPECT_TRUE(Drive(dialog, [&](TFileDialogWidget& d) {
        auto* name = Child<QLineEdit>(&d, "name");
        name->clear();
        QTest::keyClicks(name, "sub");
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(d.Folder(), f.Path("sub"));
        // A folder name that was typed is used up by going into it, so the field is emptied. This
        // differs from a folder selected in the list, where the file name in the field is kept.
        EXPECT_EQ(name->text(), QString());
        QTest::keyClicks(name, "inner.txt");
        QTest::keyClick(name, Qt::Key_Return);
    }));
    EXPECT_EQ(dialog.FileName(), f.Path("sub/inner.txt"));
}

// The list of names that fit what is typed offers, and takes nothing that was not picked.
TEST(FileDialogs, CompleteATypedNameOnlyWhenAnEntryIsPicked)
{
    TFolderFixture f;
    struct Row {
        const char* Title;
        QString Typed;
        QStringList Offered;
        bool Pick;
        std::string Expected;
    };
    // Offered holds the full text a pick would put in the field, with the folder part. The last
    // row shows that matching ignores case while the result does not: "a" offers A.txt but is
    // confirmed as "a".
    const Row rows[] = {
        {"picked", QStringLiteral("ou"), {QStringLiteral("outer.txt")}, true, f.Path("outer.txt")},
        {"in a folder, picked",
         QStringLiteral("sub/i"),
         {QStringLiteral("sub/inner.txt")},
         true,
         f.Path("sub/inner.txt")},
        {"offered but not picked: as typed",
         QStringLiteral("sub/in"),
         {QStringLiteral("sub/inner.txt")},
         false,
         f.Path("sub/in")},
        {"case aside", QStringLiteral("a"), {QStringLiteral("A.txt")}, false, f.Path("a")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        TSaveDialog dialog(nullptr);
        dialog.SetFileName(f.Path("b.txt"));
        EXPECT_TRUE(Drive(dialog, [&](TFileDialogWidget& d) {
            auto* name = Child<QLineEdit>(&d, "name");
            name->clear();
            QTest::keyClicks(name, r.Typed);
            auto* completer = d.findChild<QCompleter*>();
            ASSERT_TRUE(completer->popup()->isVisible());
            QStringList offered;
            // setCurrentRow returns false past the last match, which ends the loop after the
            // offers have been collected.
            for (int i = 0; completer->setCurrentRow(i); ++i)
                offered << completer->currentCompletion();
            // The completer gives just the last segment, so the folder part of the typed text is
            // put before it. For "sub/i" the slash is at 3 and left(4) gives "sub/"; for "ou"
            // lastIndexOf is -1 and left(0) adds nothing.
            for (QString& o : offered)
                o.prepend(r.Typed.left(r.Typed.lastIndexOf(u'/') + 1));
            EXPECT_EQ(offered, r.Offered);
            // Starts with no offer current, so that Return alone has to confirm the typed text.
            // Down then makes the first offer current for the rows that pick one.
            completer->popup()->setCurrentIndex({});
            if (r.Pick)
                QTest::keyClick(completer->popup(), Qt::Key_Down);
            QTest::keyClick(completer->popup(), Qt::Key_Return);
        }));
        EXPECT_EQ(dialog.FileName(), r.Expected);
    }
}

// A character the code page has no bytes for cannot be in a name on the disk: the dialog says so and
// stays, the character selected, rather than write something else.
TEST(FileDialogs, RefuseANameTheCodePageCannotHoldAndSaySo)
{
    TFolderFixture f;
    struct Row {
        QString Typed;
        QString Says;     // empty: taken
        int Selected = 1; // the units of the character selected
    };
    // The expectations follow the code page the test is run under. With UTF-8 the last three names
    // can be written and are taken; with a set that lacks their characters they are refused.
    const bool utf8 = TCodePage::System().IsUtf8();
    const QString lacks =
        QStringLiteral("Знака %1 нет в кодировке %2, и в имени файла его не записать. Измените имя.");
    const QString cp = QString::fromStdString(TCodePage::System().Name());
    // A zero would end the name in system calls, and a lone surrogate is no character, so these
    // two are refused under every code page. The emoji is a pair of UTF-16 units, hence a
    // selection of 2. The last row is a letter followed by a combining breve: the mark alone is at
    // fault, and it is named by its code because it cannot stand by itself between quotes.
    const Row rows[] = {
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
         QStringLiteral("Знак U+0000 не может быть в имени файла. Измените имя.")},
        {QStringLiteral("x") + QChar(0xDC98),
         QStringLiteral("Знак U+DC98 не может быть в имени файла. Измените имя.")},
        {QString::fromUtf16(u"m\u00FCde.txt"), utf8 ? QString() : lacks.arg(QStringLiteral("«ü»"), cp)},
        {QString::fromUtf16(u"smile\U0001F600"),
         utf8 ? QString() : lacks.arg(QString::fromUtf16(u"«\U0001F600»"), cp), 2},
        {QString::fromUtf16(u"\u0438\u0306"), utf8 ? QString() : lacks.arg(QStringLiteral("U+0306"), cp)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Typed.toStdString());
        TSaveDialog dialog(nullptr);
        dialog.SetFileName(f.Path("b.txt"));
        const bool confirmed = Drive(dialog, [&](TFileDialogWidget& d) {
            auto* name = Child<QLineEdit>(&d, "name");
            name->setText(r.Typed);
            QTest::keyClick(name, Qt::Key_Return);
            // The name was taken and the dialog is closed, so there is no message to look at.
            if (r.Says.isEmpty())
                return;
            EXPECT_TRUE(d.isVisible());
            auto* message = Child<QLabel>(&d, "message");
            EXPECT_TRUE(message->isVisibleTo(&d));
            EXPECT_EQ(message->text(), r.Says);
            // A screen reader reads it: the message is the line's name.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(message)->text(QAccessible::Name), r.Says);
            EXPECT_EQ(name->text(), r.Typed) << "the name stays to be mended";
            EXPECT_EQ(name->selectionLength(), r.Selected);
        });
        EXPECT_EQ(confirmed, r.Says.isEmpty());
        // A confirmed row occurs only when the code page is UTF-8, and toStdString gives UTF-8
        // too, so the two can be compared as bytes. A refused row must leave the old name.
        EXPECT_EQ(dialog.FileName(), confirmed ? f.Path(r.Typed.toStdString()) : f.Path("b.txt"));
    }
}

// Save As makes a folder where it stands, named in a small box, and goes into it; a name that cannot be a
// folder there is refused under the name field, and nothing is made.
TEST(FileDialogs, MakeANewFolderInSaveAsOrSayWhyNot)
{
    TFolderFixture f;
    struct Row {
        const char* Title;
        // No value and an empty string are different cases: the first accepts the name that the
        // box offers, the second clears it and has to be refused.
        std::optional<QString> Typed; // nothing: the name the box offers
        QString Says;                 // empty: made and entered; else the start of the message
        std::string Made;             // the folder made
    };
    const QString cp = QString::fromStdString(TCodePage::System().Name());
    // The folder's name on the disk is in the system's code page, so the expected path is built
    // from the encoded bytes and not from UTF-8.
    const std::string offered = EncodeAnsi(QStringLiteral("Новая папка"));
    // Says is compared as a beginning, because for a name that exists the reason given by the
    // system follows it. The expected UTF-8 path is written as two literals since the letters d
    // and e would otherwise be read as part of the hex escape before them.
    const Row rows[] = {
        {"the name offered", std::nullopt, {}, f.Path(offered)},
        {"a name typed", QStringLiteral("made here"), {}, f.Path("made here")},
        {"a name that is there",
         QStringLiteral("sub"),
         QStringLiteral("Папку %1 не создать: ").arg(ShowBytes(f.Path("sub"))),
         {}},
        {"a slash",
         QStringLiteral("a/b"),
         QStringLiteral("Папку не создать: знак «/» не может быть в имени папки."),
         {}},
        {"no name", QString(), QStringLiteral("Папку не создать: у неё нет имени."), {}},
        {"a character the code page lacks", QString::fromUtf16(u"m\u00FCde"),
         TCodePage::System().IsUtf8()
             ? QString()
             : QStringLiteral("Папку не создать: знака «ü» нет в кодировке %1.").arg(cp),
         TCodePage::System().IsUtf8() ? f.Path("m\xC3\xBC"
                                               "de")
                                      : std::string()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Title);
        TSaveDialog dialog(nullptr);
        dialog.SetFileName(f.Path("b.txt"));
        // The number of entries before the attempt. A refused name must leave it unchanged,
        // whatever the attempt would have made.
        const auto before = std::distance(fs::directory_iterator(f.Dir.Path()), fs::directory_iterator());
        bool confirmed = false;
        (void)Application->Title();
        TModalScript()
            .Step([&](QWidget* modal, TModalSeen&) {
                auto* d = dynamic_cast<TFileDialogWidget*>(modal);
                ASSERT_NE(d, nullptr);
                QApplication::setActiveWindow(d);
                auto* button = Child<QPushButton>(d, "newFolder");
                EXPECT_EQ(button->text(), QStringLiteral("Со&здать папку"));
                button->setFocus();
                // The key opens a second modal box, and the call does not return until that box
                // has closed. The second step runs meanwhile, so the checks below already see the
                // outcome.
                QTest::keyClick(button, Qt::Key_Return);
                auto* message = Child<QLabel>(d, "message");
                if (r.Says.isEmpty()) {
                    EXPECT_EQ(d->Folder(), r.Made);
                    EXPECT_FALSE(message->isVisibleTo(d));
                    EXPECT_EQ(d->focusWidget(), Child<QLineEdit>(d, "name"));
                    // The new folder is on show and the focus is in the name field, so Return
                    // confirms the name that was there before, now inside the new folder.
                    QTest::keyClick(Child<QLineEdit>(d, "name"), Qt::Key_Return);
                } else {
                    EXPECT_EQ(d->Folder(), f.Path());
                    EXPECT_TRUE(message->isVisibleTo(d));
                    EXPECT_TRUE(message->text().startsWith(r.Says)) << message->text().toStdString();
                    d->reject();
                }
            })
            .Step([&](QWidget* modal, TModalSeen&) {
                auto* box = qobject_cast<QInputDialog*>(modal);
                ASSERT_NE(box, nullptr) << modal->metaObject()->className();
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Создать папку"));
                EXPECT_EQ(box->textValue(), QStringLiteral("Новая папка"));
                if (r.Typed)
                    box->setTextValue(*r.Typed);
                // The box is accepted for the bad names as well: the refusal is expected in the
                // file dialog's message line, not in the box.
                box->accept();
            })
            .Run([&] { confirmed = dialog.Execute(); });
        EXPECT_EQ(confirmed, r.Says.isEmpty());
        if (r.Says.isEmpty()) {
            EXPECT_TRUE(fs::is_directory(r.Made));
            EXPECT_EQ(dialog.FileName(), r.Made + "/b.txt") << "the name kept, in the new folder";
            // The rows share one fixture, so the folder is taken away again. fs::remove deletes a
            // directory only when it is empty, which it is, because confirming b.txt wrote no
            // file.
            fs::remove(r.Made);
        } else {
            EXPECT_EQ(std::distance(fs::directory_iterator(f.Dir.Path()), fs::directory_iterator()), before)
                << "nothing made";
        }
    }
    TOpenDialog open(nullptr);
    Drive(open, [&](TFileDialogWidget& d) {
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("newFolder")), nullptr) << "Save As only";
    });
}

TEST(FileDialogs, OfferHomeRootTheRelatedFilesFoldersAndMountedVolumes)
{
    TFolderFixture f;
    // The four names give two folders: b.txt and outer.txt share one, the missing folder is
    // dropped, and inner.txt adds sub. With home and root in front that makes four places; mounted
    // volumes follow and differ between machines, so the count is only a minimum.
    const std::vector<TPlace> places = FilePlaces(
        {f.Path("b.txt"), f.Path("outer.txt"), f.Path("no such folder/x"), f.Path("sub/inner.txt")});
    ASSERT_GE(places.size(), 4u);
    EXPECT_EQ(places[0].Title, QStringLiteral("Домашняя папка"));
    EXPECT_EQ(places[1].Title, QStringLiteral("Корень (/)"));
    EXPECT_EQ(places[1].Path, "/");
    const QString top = ShowBytes(f.Dir.Path().filename().string());
    EXPECT_EQ(places[2].Title, top) << "a file's folder by its name";
    EXPECT_EQ(places[2].Path, f.Path());
    EXPECT_EQ(places[3].Title, QStringLiteral("sub")) << "each folder once, only folders there";
    EXPECT_EQ(places[3].Path, f.Path("sub"));
    // A volume by its mount point, however deep.
    for (std::size_t i = 4; i < places.size(); ++i)
        EXPECT_EQ(places[i].Title, ShowBytes(places[i].Path));

    // Folders of one name are told apart by as many segments above them as it takes.
    fs::create_directories(f.Dir / "Zeta folder" / "sub");
    fs::create_directories(f.Dir / "other" / "Zeta folder" / "sub");
    std::vector<QString> titles;
    // Three of these folders are called sub. One segment above tells the first apart by the
    // fixture's own name, but the two others both lie in a "Zeta folder" and need a second
    // segment. "other" has no rival and stays short.
    for (const TPlace& place : FilePlaces({f.Path("sub/inner.txt"), f.Path("Zeta folder/sub/a"),
                                           f.Path("other/Zeta folder/sub/b"), f.Path("other/c")}))
        titles.push_back(place.Title);
    // Skips home and root, and stops before the machine's own volumes.
    EXPECT_EQ(std::vector<QString>(titles.begin() + 2, titles.begin() + 6),
              (std::vector<QString>{top + QStringLiteral("/sub"), top + QStringLiteral("/Zeta folder/sub"),
                                    QStringLiteral("other/Zeta folder/sub"), QStringLiteral("other")}));

    // The mount point is the fifth field, with special characters as octal escapes: \040 is a
    // space and \134 a backslash. Volumes are taken from /mnt itself and from below /mnt, /media
    // and /run/media. The other lines test the edges: /media itself, /mntx and /run/mediax/y,
    // which merely begin alike, and /home/media/z, where the word stands deeper in the path.
    const std::string mountinfo = "22 1 0:21 / /proc rw - proc proc rw\n"
                                  "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "40 30 8:17 / /media/user/USB\\040DISK rw - vfat /dev/sdb1 rw\n"
                                  "41 30 8:18 / /mnt rw - ext4 /dev/sdb2 rw\n"
                                  "42 30 8:19 / /mnt/data\\134x rw - ext4 /dev/sdb3 rw\n"
                                  "43 30 8:20 / /run/media/user/Том rw - ext4 /dev/sdb4 rw\n"
                                  "44 30 8:21 / /media rw - tmpfs tmpfs rw\n"
                                  "45 30 8:22 / /mntx rw - ext4 /dev/sdb5 rw\n"
                                  "46 30 8:23 / /run/mediax/y rw - ext4 /dev/sdb6 rw\n"
                                  "47 30 8:24 / /home/media/z rw - ext4 /dev/sdb7 rw";
    EXPECT_EQ(MountedVolumes(mountinfo), (std::vector<std::string>{"/media/user/USB DISK", "/mnt",
                                                                   "/mnt/data\\x", "/run/media/user/Том"}));

    TOpenDialog dialog(nullptr);
    dialog.SetFileName(f.Path("sub/inner.txt"));
    Drive(dialog, [&](TFileDialogWidget& d) {
        auto* list = Child<QListWidget>(&d, "places");
        QListWidgetItem* root = list->findItems(QStringLiteral("Корень (/)"), Qt::MatchExactly).value(0);
        ASSERT_NE(root, nullptr);
        // A single click on a place goes there. The position is in the coordinates of the
        // viewport, so the event is sent to it and not to the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(root).center());
        EXPECT_EQ(d.Folder(), "/");
        list->setFocus();
        list->setCurrentRow(list->row(list->findItems(QStringLiteral("sub"), Qt::MatchExactly).value(0)));
        // The same by keyboard: the row is made current and Return goes there. The place sub is in
        // the list because the dialog's FileName lies in that folder.
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(d.Folder(), f.Path("sub"));
    });
}

// For a screen reader: every control says what it is and what it is called, each once.
TEST(FileDialogs, GiveEveryControlARoleAndAName)
{
    TFolderFixture f;
    TOpenDialog dialog(nullptr);
    dialog.SetFileName(f.Path("b.txt"));
    Drive(dialog, [&](TFileDialogWidget& d) {
        int looked = 0;
        for (QWidget* w : d.findChildren<QWidget*>()) {
            // Leaves out what a screen reader would not come to: widgets that are switched off,
            // and those that take no focus unless they are labels, which are read although they
            // cannot be focused.
            if (!w->isVisibleTo(&d) ||
                (w->focusPolicy() == Qt::NoFocus && qobject_cast<QLabel*>(w) == nullptr))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr) << w->metaObject()->className();
            EXPECT_NE(a->role(), QAccessible::NoRole) << w->metaObject()->className();
            // Client is the role Qt gives a plain widget that says nothing about itself, so a
            // control of the dialog's own making fails here until it states what it is.
            EXPECT_NE(a->role(), QAccessible::Client) << w->metaObject()->className();
            const QString name = a->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
            // Said once: a reader says the description after the name, so it must not repeat it.
            EXPECT_FALSE(!name.isEmpty() &&
                         a->text(QAccessible::Description).contains(name, Qt::CaseInsensitive))
                << w->metaObject()->className() << " " << name.toStdString() << ": "
                << a->text(QAccessible::Description).toStdString();
            ++looked;
        }
        // Keeps the loop from passing with nothing examined, for instance if the filter above came
        // to skip the controls.
        EXPECT_GE(looked, 10);
        QAccessibleInterface* dialogItem = QAccessible::queryAccessibleInterface(&d);
        EXPECT_EQ(dialogItem->role(), QAccessible::Dialog);
        EXPECT_EQ(dialogItem->text(QAccessible::Name), QStringLiteral("Открыть"));
    });
}

// Every dialog draws icons of its own; once it is gone they must not stay behind in memory, or a long
// session grows with each dialog shown (Qt's pixmap cache keeps even the names of pixmaps it drops).
TEST(FileDialogs, LeaveNoMemoryBehind)
{
#if FAYLY_OWN_ALLOCATOR
    (void)Application->Title();
    testsupport::TTempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testsupport::WriteFileBytes(dir / name, "x");
    TOpenDialog dialog(nullptr);
    dialog.SetFileName((dir / "a.txt").string());
    // Each dialog is drawn whole, its file list loaded, then cancelled.
    auto showSome = [&](int count) {
        for (int i = 0; i < count; ++i)
            Drive(dialog, [](TFileDialogWidget& d) {
                // Reading the list shows that the three files were loaded, and grab() paints the
                // dialog with its icons, which is the part that could leave pixmaps behind.
                EXPECT_EQ(Shown(d).size(), 3);
                (void)d.grab();
            });
    };
    showSome(10); // caches that fill once: fonts, the style's own pixmaps, the collator
    // A leak grows the heap in every block of dialogs; what else moves (a hash grown, a thread's state) does
    // so once, in one block or another.
    long long least = std::numeric_limits<long long>::max();
    // The smallest growth of the three blocks counts. Growth of 40000, 0 and 0 bytes gives 0 and
    // passes, while something kept for every dialog shows in all three. The limit of 8192 bytes
    // over 80 dialogs allows about 102 bytes for each.
    for (int block = 0; block < 3; ++block) {
        const long long before = testsupport::LiveHeapBytes();
        showSome(80);
        least = std::min(least, testsupport::LiveHeapBytes() - before);
    }
    EXPECT_LT(least, 8 * 1024) << "the heap grew by at least " << least
                               << " bytes in each block of 80 dialogs";
#else
    GTEST_SKIP() << "the sanitizer owns the heap";
#endif
}

} // namespace
