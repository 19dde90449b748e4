// The file dialog of fayly's own: a folder's entries as bytes, whatever the locale decodes, with places,
// type-ahead, completion, a new folder, and a name typed or chosen given back byte for byte.
//
//   helpers              folder paths, the start folder, a character as a refusal names it
//   TFolderWatch         one watch of posix/ per folder shown, shared by the dialogs
//   TFolderView          the list, its type-ahead started afresh in each folder
//   TNameEdit            the name field, where Tab completes
//   the constructor      Build* for each part, LayOut, Connect*, InstallKeys, Start
//   keys and folders     eventFilter, keyPressEvent, Navigate, Reread, UpdatePath, Up
//   the name             Fill, Refuse, TypedBytes (what is typed as bytes), Confirm, MayReplace, Activate
//   completion           Complete, Completed, TabComplete
//   NewFolder            the box that asks a name and makes the folder
#include "platform/Files.h"
#include "platform/SysUtils.h"
#include "platform/qt/Accessible_p.h"
#include "platform/qt/FileDialog_p.h"
#include "platform/qt/FolderList_p.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include <QAbstractProxyModel>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

// An absolute path with "." and ".." folded and no trailing "/" but the root's.
std::string FolderPath(const std::string& path)
{
    std::string folder = ExpandFileName(path);
    // Folders are compared as plain strings, with "/" and with one another, so a folder needs one
    // spelling: "/home/a/" becomes "/home/a", while the size test leaves "/" whole.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string StartFolder(const std::string& own, const std::vector<std::string>& related)
{
    if (!own.empty())
        return own;
    for (const std::string& file : related)
        if (folders::IsFolder(FolderOf(file)))
            return FolderOf(file);
    if (std::string current = folders::CurrentFolder(); folders::IsFolder(current))
        return current;
    return "/";
}

// A character as a message names it: itself where it shows on its own, else its code.
QString CharacterName(QStringView text, qsizetype at)
{
    const QChar unit = text[at];
    char32_t c = unit.unicode();
    // A character beyond U+FFFF takes two units, joined here so that the message names the whole
    // of it. A surrogate on its own stays as it is and is named by its code.
    if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(unit, text[at + 1]);
    // A combining mark would attach itself to the opening quote, so it is named by its code, as in
    // U+0301. A null comes out as U+0000 through the padding to four digits.
    const bool mark = QChar::category(c) == QChar::Mark_NonSpacing ||
                      QChar::category(c) == QChar::Mark_SpacingCombining ||
                      QChar::category(c) == QChar::Mark_Enclosing;
    if (c != 0 && !QChar::isSurrogate(c) && QChar::isPrint(c) && !mark)
        return QStringLiteral("«%1»").arg(QString::fromUcs4(&c, 1));
    return QStringLiteral("U+%1").arg(
        QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0'));
}

// Folders watched for changes (Folders_p.h): each change reaches the dialogs that watch its folder.
class TFolderWatch {
public:
    static TFolderWatch& Instance()
    {
        static TFolderWatch watch;
        return watch;
    }

    // A token for Unwatch, or -1 where the folder cannot be watched; changed runs after a change in it.
    int Watch(const std::string& folder, std::function<void()> changed)
    {
        if (folders::WatchHandle() < 0)
            return -1;
        if (FReady == nullptr) {
            FReady = new QSocketNotifier(folders::WatchHandle(), QSocketNotifier::Read,
                                         QCoreApplication::instance());
            QObject::connect(FReady, &QSocketNotifier::activated, [this] { Drain(); });
        }
        const int token = folders::Watch(folder);
        if (token >= 0)
            FWatchers.push_back({token, std::move(changed)});
        return token;
    }

    void Unwatch(int token)
    {
        const auto it = std::find_if(FWatchers.begin(), FWatchers.end(),
                                     [&](const TWatcher& w) { return w.Token == token; });
        if (it == FWatchers.end())
            return;
        FWatchers.erase(it);
        folders::Unwatch(token);
    }

private:
    struct TWatcher {
        int Token;
        std::function<void()> Changed;
    };

    TFolderWatch() = default;

    void Drain()
    {
        const std::vector<int> changed = folders::ChangedWatches();
        std::vector<std::function<void()>> calls;
        for (const TWatcher& w : FWatchers)
            if (std::find(changed.begin(), changed.end(), w.Token) != changed.end())
                calls.push_back(w.Changed);
        for (const std::function<void()>& call : calls)
            call();
    }

    QPointer<QSocketNotifier> FReady;
    std::vector<TWatcher> FWatchers;
};

} // namespace

// The folder list, whose type-ahead starts afresh in each folder shown.
class TFolderView final : public QTreeView {
public:
    using QTreeView::QTreeView;

    // An invalid timer makes the next letter count as fresh, so letters typed in the folder just
    // left do not join those typed in the new one.
    void ResetSearch()
    {
        FTyped.clear();
        FTyping.invalidate();
    }

    // Letters typed in quick succession find the next name that starts with them; one letter over and
    // over steps through the names that start with it.
    void keyboardSearch(const QString& search) override
    {
        if (search.isEmpty() || model() == nullptr || model()->rowCount() == 0)
            return;
        const bool fresh = !FTyping.isValid() || FTyping.elapsed() > QApplication::keyboardInputInterval();
        FTyping.start();
        // Typing "a" and then "b" in time gives "ab", searched from the current row on, so a row
        // that still matches stays current. Typing "a" twice gives "aa", all one letter: the
        // prefix goes back to "a" and the search starts one row further down.
        FTyped = fresh ? search : FTyped + search;
        const bool same = FTyped.count(FTyped.front()) == FTyped.size();
        const QString prefix = same ? FTyped.left(1) : FTyped;
        const int rows = model()->rowCount();
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        const int start = fresh || same ? current + 1 : std::max(current, 0);
        for (int k = 0; k < rows; ++k) {
            // The remainder wraps the search: on the last of 5 rows a fresh letter has start 5 and
            // tries row 0 first. The current row is then tried last, so a lone match stays where
            // it is.
            const QModelIndex index = model()->index((start + k) % rows, 0);
            if (index.data().toString().startsWith(prefix, Qt::CaseInsensitive)) {
                setCurrentIndex(index);
                return;
            }
        }
    }

    // The widths each column would have; the name column is the last to give up width.
    void SetColumnWidths(int name, int size, int time)
    {
        FWant = {name, size, time};
        LayOutColumns();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTreeView::resizeEvent(event);
        LayOutColumns();
    }

private:
    void LayOutColumns()
    {
        int room = viewport()->width();
        const int name = std::min(FWant[0], room);
        room -= name;
        const int size = std::min(FWant[1], room);
        room -= size;
        const int time = std::min(FWant[2], room);
        room -= time;
        header()->resizeSection(TFolderModel::NameColumn, name + room);
        header()->resizeSection(TFolderModel::SizeColumn, size);
        header()->resizeSection(TFolderModel::TimeColumn, time);
    }

    QString FTyped;
    QElapsedTimer FTyping;
    std::array<int, 3> FWant{};
};

// The name field, where Tab first completes what is typed. The completer hands the keys of its list
// straight to the field's event(), past any filter, so Tab is taken here.
class TNameEdit final : public QLineEdit {
public:
    TNameEdit(QWidget* parent, std::function<bool()> tab) : QLineEdit(parent), FTab(std::move(tab)) {}

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                FTab()) {
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }

private:
    std::function<bool()> FTab;
};

TFileDialogWidget::TFileDialogWidget(QWidget* owner, bool save, const std::string& fileName,
                                     const std::vector<std::string>& related, bool overwritePrompt)
    : QDialog(owner), FSave(save), FOverwritePrompt(overwritePrompt), FModel(new TFolderModel),
      FReread(new QTimer(this)), FCompletionModel(new TFolderModel)
{
    FModel->setParent(this);
    FCompletionModel->setParent(this);
    setWindowTitle(save ? QStringLiteral("Сохранить как") : QStringLiteral("Открыть"));
    setObjectName(QStringLiteral("fileDialog"));
    setSizeGripEnabled(true);
    setWindowModality(Qt::ApplicationModal);
    QLabel* pathLabel = BuildFolderBox();
    BuildPlaces(related);
    BuildList();
    QLabel* nameLabel = BuildNameField();
    BuildButtons();
    LayOut(pathLabel, nameLabel);
    ConnectNameAndButtons();
    ConnectFolders();
    InstallKeys();
    Start(fileName, related);
}

// The row above the list: the folder shown and those above it, the button up, hidden files.
QLabel* TFileDialogWidget::BuildFolderBox()
{
    QStyle* style = QApplication::style();
    auto* pathLabel = new QLabel(QStringLiteral("&Папка:"), this);
    FPath = new QComboBox(this);
    FPath->setObjectName(QStringLiteral("path"));
    FPath->setAccessibleName(QStringLiteral("Папка"));
    // On Linux a box is named by its text, the path: the tip, which is the path too, is not its description.
    FPath->setAccessibleDescription(QStringLiteral("Показанная папка и папки над ней"));
    FPath->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FPath->setMinimumContentsLength(20);
    FPath->setFocusPolicy(Qt::StrongFocus); // the wheel over it takes no focus from the name field
    pathLabel->setBuddy(FPath);
    FUp = new QToolButton(this);
    FUp->setObjectName(QStringLiteral("up"));
    FUp->setIcon(style->standardIcon(QStyle::SP_FileDialogToParent));
    FUp->setText(QStringLiteral("Вверх"));
    FUp->setToolTip(QStringLiteral("На одну папку вверх (Alt+Вверх, Backspace)"));
    FUp->setAccessibleName(QStringLiteral("На одну папку вверх"));
    // The keys, not the tip, which repeats the name.
    FUp->setAccessibleDescription(QStringLiteral("Alt+Вверх, Backspace"));
    FUp->setFocusPolicy(Qt::StrongFocus);
    FHidden = new QCheckBox(QStringLiteral("Скрытые файлы"), this);
    FHidden->setObjectName(QStringLiteral("hidden"));
    FHidden->setToolTip(QStringLiteral("Показывать скрытые файлы и папки (Ctrl+H)"));
    FHidden->setAccessibleName(QStringLiteral("Скрытые файлы"));
    FHidden->setAccessibleDescription(QStringLiteral("Показывать скрытые папки и файлы (Ctrl+H)"));
    return pathLabel;
}

void TFileDialogWidget::BuildPlaces(const std::vector<std::string>& related)
{
    QStyle* style = QApplication::style();
    FPlaces = new QListWidget(this);
    FPlaces->setObjectName(QStringLiteral("places"));
    FPlaces->setAccessibleName(QStringLiteral("Места"));
    TellCurrentOnFocus(FPlaces);
    FPlaces->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 22);
    // A place named by a path shows its end, which sets it apart; the whole path is its tooltip.
    FPlaces->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int titleRoom = FPlaces->maximumWidth() - style->pixelMetric(QStyle::PM_SmallIconSize) -
                          style->pixelMetric(QStyle::PM_ScrollBarExtent) -
                          4 * style->pixelMetric(QStyle::PM_FocusFrameHMargin) - 8;
    for (const TPlace& place : FilePlaces(related)) {
        auto* item =
            new QListWidgetItem(fontMetrics().elidedText(place.Title, Qt::ElideLeft, titleRoom), FPlaces);
        item->setData(Qt::AccessibleTextRole, place.Title);
        item->setToolTip(ShowBytes(place.Path));
        item->setData(Qt::UserRole, QByteArray::fromStdString(place.Path));
        item->setIcon(style->standardIcon(place.Path == "/" ? QStyle::SP_DriveHDIcon : QStyle::SP_DirIcon));
    }
}

void TFileDialogWidget::BuildList()
{
    FList = new TFolderView(this);
    FList->setObjectName(QStringLiteral("list"));
    FList->setAccessibleName(QStringLiteral("Содержимое папки"));
    TellCurrentOnFocus(FList);
    FList->setModel(FModel);
    FList->setRootIsDecorated(false);
    FList->setItemsExpandable(false);
    FList->setUniformRowHeights(true);
    FList->setAllColumnsShowFocus(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = FList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSortIndicator(TFolderModel::NameColumn, Qt::AscendingOrder);
    FList->setSortingEnabled(true);
    SizeColumns();
}

// Wide enough for the widest size and time the locale writes: every unit, every month, late hours.
void TFileDialogWidget::SizeColumns()
{
    QStyle* style = QApplication::style();
    QHeaderView* header = FList->header();
    const int margin = style->pixelMetric(QStyle::PM_HeaderMargin) * 4;
    const QFontMetrics metrics = FList->fontMetrics();
    int sizeWidth = metrics.horizontalAdvance(ShowSize(999));
    for (std::int64_t unit = 1024; unit <= (std::int64_t{1} << 50); unit *= 1024)
        sizeWidth = std::max(sizeWidth, metrics.horizontalAdvance(ShowSize(unit * 999 + unit * 9 / 10)));
    int timeWidth = 0;
    for (int month = 1; month <= 12; ++month)
        timeWidth =
            std::max(timeWidth, metrics.horizontalAdvance(ShowTime(
                                    QDateTime(QDate(2000, month, 28), QTime(22, 58)).toSecsSinceEpoch())));
    const int sortArrow = style->pixelMetric(QStyle::PM_HeaderMarkSize);
    const auto headerWidth = [&](int column) {
        return header->fontMetrics().horizontalAdvance(
                   FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
               sortArrow;
    };
    FList->SetColumnWidths(metrics.averageCharWidth() * 24,
                           std::max(sizeWidth, headerWidth(TFolderModel::SizeColumn)) + margin,
                           std::max(timeWidth, headerWidth(TFolderModel::TimeColumn)) + margin);
}

// The name field with its completions, and the message line under it.
QLabel* TFileDialogWidget::BuildNameField()
{
    auto* nameLabel = new QLabel(QStringLiteral("&Имя файла:"), this);
    FName = new TNameEdit(this, [this] { return TabComplete(); });
    FName->setObjectName(QStringLiteral("name"));
    FName->setAccessibleName(QStringLiteral("Имя файла"));
    nameLabel->setBuddy(FName);
    FCompleter = new QCompleter(this);
    FCompleter->setModel(FCompletionModel);
    FCompleter->setCompletionColumn(TFolderModel::NameColumn);
    FCompleter->setCompletionRole(Qt::DisplayRole);
    FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    FCompleter->setCompletionMode(QCompleter::PopupCompletion);
    FCompleter->setWidget(FName);
    // Rows of one height: a list of many thousands of names is laid out at once, not row by row.
    auto* offered = new QListView;
    offered->setUniformItemSizes(true);
    FCompleter->setPopup(offered);
    FCompleter->popup()->setAccessibleName(QStringLiteral("Подходящие имена"));

    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("message"));
    FMessage->setWordWrap(true);
    FMessage->setTextFormat(Qt::PlainText);
    FMessage->hide();
    return nameLabel;
}

void TFileDialogWidget::BuildButtons()
{
    FAccept = new QPushButton(FSave ? QStringLiteral("Сохранить") : QStringLiteral("Открыть"), this);
    FAccept->setObjectName(QStringLiteral("accept"));
    FCancel = new QPushButton(QStringLiteral("Отмена"), this);
    FCancel->setObjectName(QStringLiteral("cancel"));
    // Return on a focused button presses it; elsewhere it presses the accept button. In the name field
    // Return confirms through the field itself (see keyPressEvent).
    FAccept->setDefault(true);
    if (FSave) {
        FNewFolder = new QPushButton(QStringLiteral("Со&здать папку"), this);
        FNewFolder->setObjectName(QStringLiteral("newFolder"));
        FNewFolder->setToolTip(QStringLiteral("Создать папку в этой папке и перейти в неё"));
    }
}

// The grid, the tab order from the name field round, and the size the dialog comes up in.
void TFileDialogWidget::LayOut(QLabel* pathLabel, QLabel* nameLabel)
{
    auto* top = new QHBoxLayout;
    top->addWidget(pathLabel);
    top->addWidget(FPath, 1);
    top->addWidget(FUp);
    top->addWidget(FHidden);
    auto* grid = new QGridLayout(this);
    grid->addLayout(top, 0, 0, 1, 3);
    grid->addWidget(FPlaces, 1, 0);
    grid->addWidget(FList, 1, 1, 1, 2);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(FName, 2, 1);
    grid->addWidget(FAccept, 2, 2);
    if (FNewFolder != nullptr) {
        grid->addWidget(FNewFolder, 3, 0, Qt::AlignTop);
        grid->addWidget(FMessage, 3, 1);
    } else {
        grid->addWidget(FMessage, 3, 0, 1, 2);
    }
    grid->addWidget(FCancel, 3, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    setTabOrder(FName, FAccept);
    setTabOrder(FAccept, FCancel);
    setTabOrder(FCancel, FPath);
    setTabOrder(FPath, FUp);
    setTabOrder(FUp, FHidden);
    setTabOrder(FHidden, FPlaces);
    setTabOrder(FPlaces, FList);
    if (FNewFolder != nullptr) {
        setTabOrder(FCancel, FNewFolder);
        setTabOrder(FNewFolder, FPath);
    }
    resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 30);
}

void TFileDialogWidget::ConnectNameAndButtons()
{
    if (FNewFolder != nullptr)
        connect(FNewFolder, &QPushButton::clicked, this, [this] { NewFolder(); });
    connect(FAccept, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FName, &QLineEdit::returnPressed, this, [this] { Confirm(); });
    // What is typed rules over the entry selected before it: the list's selection goes, its current row
    // stays.
    connect(FName, &QLineEdit::textEdited, this, [this](const QString& text) {
        FList->selectionModel()->clearSelection();
        Complete(text);
    });
    connect(FCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { Completed(index); });
}

// The folder box, the places, the list and the watch of the folder shown.
void TFileDialogWidget::ConnectFolders()
{
    connect(FUp, &QToolButton::clicked, this, [this] { Up(); });
    FReread->setSingleShot(true);
    connect(FReread, &QTimer::timeout, this, [this] { Reread(); });
    connect(FHidden, &QCheckBox::toggled, this, [this](bool show) {
        FModel->SetShowHidden(show);
        FCompletionFolder.clear();
    });
    // Queued: not inside the box's own key or mouse handling, whose items the new folder replaces.
    connect(
        FPath, qOverload<int>(&QComboBox::activated), this,
        [this](int index) { Navigate(FPath->itemData(index).toByteArray().toStdString()); },
        Qt::QueuedConnection);
    const auto goToPlace = [this](QListWidgetItem* item) {
        if (item != nullptr)
            Navigate(item->data(Qt::UserRole).toByteArray().toStdString());
    };
    connect(FPlaces, &QListWidget::itemClicked, this, goToPlace);
    connect(FList, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { Activate(index.row()); });
    connect(FList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = SelectedRow();
        if (!FSelecting && row >= 0 && !FModel->Entry(row).Folder)
            Fill(FModel->Entry(row).Shown, FModel->Entry(row).Name);
    });
}

// The keys of the list, the places, the button up and the folder box (eventFilter), and the dialog's own.
void TFileDialogWidget::InstallKeys()
{
    FList->installEventFilter(this);
    FPlaces->installEventFilter(this);
    FUp->installEventFilter(this);
    FPath->installEventFilter(this);
    auto* upKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
    connect(upKey, &QShortcut::activated, this, [this] { Up(); });
    auto* hiddenKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(hiddenKey, &QShortcut::activated, FHidden, &QCheckBox::toggle);
}

// Where to start: the name's own folder, else a related file's, else the current folder.
void TFileDialogWidget::Start(const std::string& fileName, const std::vector<std::string>& related)
{
    std::string own;
    std::string name;
    if (!fileName.empty()) {
        const std::string full = ExpandFileName(fileName);
        if (const std::string dir = FolderOf(full); !dir.empty() && folders::IsFolder(dir)) {
            own = dir;
            name = LastSegment(full);
        }
    }
    const bool inItsFolder = !own.empty();
    const std::string folder = StartFolder(own, related);
    Navigate(folder, name);
    if (inItsFolder)
        Fill(ShowBytes(name), name);
    else if (!fileName.empty())
        Fill(ShowBytes(fileName), fileName);
    FName->selectAll();
    FName->setFocus(Qt::OtherFocusReason);
}

TFileDialogWidget::~TFileDialogWidget()
{
    TFolderWatch::Instance().Unwatch(FWatch);
}

bool TFileDialogWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel over the closed folder box would step through the folders above, one a notch.
    if (event->type() == QEvent::Wheel && watched == FPath)
        return true;
    if (event->type() != QEvent::KeyPress || (watched != FList && watched != FPlaces && watched != FUp))
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (watched == FUp) {
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            Up();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (watched == FList && FList->currentIndex().isValid())
            Activate(FList->currentIndex().row());
        else if (watched == FPlaces && FPlaces->currentItem() != nullptr)
            Navigate(FPlaces->currentItem()->data(Qt::UserRole).toByteArray().toStdString());
        return true;
    }
    if (plain && key->key() == Qt::Key_Backspace) {
        Up();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFileDialogWidget::keyPressEvent(QKeyEvent* event)
{
    // Return in the name field has confirmed through returnPressed; the default button must not again.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == FName) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFileDialogWidget::Navigate(const std::string& path, std::string_view select)
{
    const std::string folder = FolderPath(path);
    TFolderListing listing = ReadFolder(folder);
    const int error = listing.Error;
    if (error != 0 && !FFolder.empty()) {
        Refuse(QStringLiteral("Папку %1 не открыть: %2.")
                   .arg(ShowBytes(folder), ShowBytes(SysErrorMessage(error))));
        return false;
    }
    TFolderWatch::Instance().Unwatch(FWatch);
    FWatch = error != 0 ? -1 : TFolderWatch::Instance().Watch(folder, [this] {
        if (!FReread->isActive())
            FReread->start();
    });
    FReread->stop();
    FGone = false;
    FFolder = folder;
    FCompleter->popup()->hide();
    FCompletionFolder.clear();
    FSelecting = true;
    FModel->SetListing(std::move(listing));
    FList->ResetSearch();
    const int row = select.empty() ? -1 : FModel->RowOf(select);
    if (row >= 0) {
        // A folder it came from is only the current row: a selected folder is the user's choice, and the
        // accept button goes there.
        if (FModel->Entry(row).Folder)
            FList->selectionModel()->setCurrentIndex(FModel->index(row, 0), QItemSelectionModel::NoUpdate);
        else
            FList->setCurrentIndex(FModel->index(row, 0));
        FList->scrollTo(FModel->index(row, 0), QAbstractItemView::PositionAtCenter);
    } else {
        FList->scrollToTop();
    }
    FSelecting = false;
    UpdatePath();
    if (error != 0)
        Refuse(QStringLiteral("Папку %1 не прочитать: %2.")
                   .arg(ShowBytes(folder), ShowBytes(SysErrorMessage(error))));
    else
        FMessage->hide();
    return true;
}

void TFileDialogWidget::Reread()
{
    QElapsedTimer reading;
    reading.start();
    // A folder that changes on and on is read again at most a few times a second, however large, and
    // never for more than a fifth of the time.
    const auto paced =
        qScopeGuard([&] { FReread->setInterval(std::max(250, static_cast<int>(reading.elapsed()) * 4)); });
    TFolderListing listing = ReadFolder(FFolder);
    if (listing.Error != 0) {
        FGone = true;
        FCompletionFolder.clear();
        FModel->SetListing(std::move(listing));
        Refuse(QStringLiteral("Папки %1 больше нет.").arg(ShowBytes(FFolder)));
        return;
    }
    if (std::exchange(FGone, false))
        FMessage->hide();
    std::string current;
    if (const QModelIndex index = FList->currentIndex(); index.isValid())
        current = FModel->Entry(index.row()).Name;
    const int selected = SelectedRow();
    const std::string chosen = selected >= 0 ? FModel->Entry(selected).Name : std::string();
    const int scrolled = FList->verticalScrollBar()->value();
    FSelecting = true;
    FModel->SetListing(std::move(listing));
    if (const int row = current.empty() ? -1 : FModel->RowOf(current); row >= 0)
        FList->selectionModel()->setCurrentIndex(FModel->index(row, 0), QItemSelectionModel::NoUpdate);
    if (const int row = chosen.empty() ? -1 : FModel->RowOf(chosen); row >= 0)
        FList->selectionModel()->select(FModel->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    FList->verticalScrollBar()->setValue(scrolled);
    FSelecting = false;
    FCompletionFolder.clear();
}

void TFileDialogWidget::UpdatePath()
{
    // Neither clearing nor setCurrentIndex emits activated, which is for the user's choice alone,
    // so rebuilding the box does not lead back into Navigate.
    FPath->clear();
    std::vector<std::string> chain{FFolder};
    // For "/home/a" the chain is "/home/a", "/home", "/", then turned round so that the root comes
    // first and the folder shown is the last item. The loop ends because ParentFolder shortens the
    // path until it returns "/".
    while (chain.back() != "/")
        chain.push_back(ParentFolder(chain.back()));
    std::reverse(chain.begin(), chain.end());
    QStyle* style = QApplication::style();
    for (const std::string& folder : chain)
        FPath->addItem(style->standardIcon(folder == "/" ? QStyle::SP_DriveHDIcon : QStyle::SP_DirIcon),
                       ShowBytes(folder), QByteArray::fromStdString(folder));
    FPath->setCurrentIndex(FPath->count() - 1);
    FPath->setToolTip(FPath->currentText());
    FUp->setEnabled(FFolder != "/");
}

void TFileDialogWidget::Up()
{
    if (FFolder == "/")
        return;
    // A copy, since LastSegment returns a view into FFolder, and Navigate overwrites FFolder
    // before it looks for the row to select.
    const std::string from(LastSegment(FFolder));
    Navigate(ParentFolder(FFolder), from);
}

int TFileDialogWidget::SelectedRow() const
{
    const QModelIndexList rows = FList->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

// Sets the text together with the bytes it stands for. setText does not emit textEdited, so
// Complete is not run. The pair outlives further typing: TypedBytes compares texts, so an edit
// that is undone by hand gets the original bytes again.
void TFileDialogWidget::Fill(const QString& text, std::string bytes)
{
    FFilled = TFilled{text, std::move(bytes)};
    FName->setText(text);
    FCompleter->popup()->hide();
}

void TFileDialogWidget::Refuse(const QString& message)
{
    // The line is named by its message; the label tells a screen reader of a new one, and a message said
    // again is told here.
    if (FMessage->text() == message) {
        QAccessibleEvent again(FMessage, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&again);
    }
    FMessage->setText(message);
    FMessage->show();
}

std::optional<std::string> TFileDialogWidget::TypedBytes(const QString& text, bool report)
{
    if (FFilled && text == FFilled->Text)
        return FFilled->Bytes;
    QStringView typed = text;
    std::string bytes;
    // A path through an entry that came from the list keeps that entry's bytes, and so does what is typed
    // after a part that Tab completed.
    if (FFilled && (text.startsWith(FFilled->Text + QLatin1Char('/')) ||
                    (FFilled->Stem && text.startsWith(FFilled->Text)))) {
        bytes = FFilled->Bytes;
        typed = typed.mid(FFilled->Text.size());
    }
    qsizetype bad = typed.indexOf(QChar(0));
    if (bad < 0)
        bad = FirstUnencodable(typed);
    if (bad >= 0) {
        if (report) {
            const qsizetype at = text.size() - typed.size() + bad;
            const QString c = CharacterName(text, at);
            const bool pair =
                typed[bad].isHighSurrogate() && bad + 1 < typed.size() && typed[bad + 1].isLowSurrogate();
            Refuse(typed[bad] == QChar(0) || (typed[bad].isSurrogate() && !pair)
                       ? QStringLiteral("Знак %1 не может быть в имени файла. Измените имя.").arg(c)
                       : QStringLiteral("Знака %1 нет в кодировке %2, и в имени файла его не записать. "
                                        "Измените имя.")
                             .arg(c, FromUtf8(TCodePage::System().Name())));
            FName->setSelection(static_cast<int>(at), pair ? 2 : 1);
        }
        return std::nullopt;
    }
    return bytes + EncodeAnsi(typed);
}

void TFileDialogWidget::Confirm()
{
    // Return in the list of completions: the entry picked there, if one is, then the name field.
    if (QAbstractItemView* popup = FCompleter->popup(); popup->isVisible()) {
        const QModelIndex picked = popup->currentIndex();
        popup->hide();
        if (picked.isValid()) {
            Completed(picked);
            FCompletionTaken = true;
        }
    }
    const QString text = FName->text();
    // A folder selected in the list is where the button goes: Open enters it, Save As saves the name in
    // the field into it (or enters it when there is none).
    std::string folder = FFolder;
    if (const int row = SelectedRow(); row >= 0 && FModel->Entry(row).Folder) {
        folder = JoinPath(FFolder, FModel->Entry(row).Name);
        if (!FSave || text.isEmpty()) {
            Navigate(folder);
            return;
        }
    }
    if (text.isEmpty())
        return;
    const std::optional<std::string> name = TypedBytes(text, true);
    if (!name)
        return;
    const std::string path = ExpandFileName(name->front() == '/' ? *name : JoinPath(folder, *name));
    if (FolderOf(path) == FFolder && !folders::IsFolder(FFolder)) {
        Refuse(QStringLiteral("Папки %1 больше нет. Выберите другую.").arg(ShowBytes(FFolder)));
        return;
    }
    if (folders::IsFolder(path)) {
        if (Navigate(path)) {
            FName->clear();
            FFilled.reset();
        }
        return;
    }
    if (!MayReplace(path))
        return;
    FChosen = path;
    accept();
}

// The overwrite question, in a box over the dialog; its default answer keeps the file, and the dialog then
// stays open for another name.
bool TFileDialogWidget::MayReplace(const std::string& path)
{
    if (!FOverwritePrompt || !folders::Exists(path))
        return true;
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("Файл «%1» уже есть. Заменить его?").arg(ShowBytes(path)),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    QPushButton* replace = box.addButton(QStringLiteral("&Заменить"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == replace;
}

void TFileDialogWidget::Activate(int row)
{
    if (row < 0 || row >= FModel->rowCount())
        return;
    const TFolderEntry& entry = FModel->Entry(row);
    if (entry.Folder) {
        Navigate(JoinPath(FFolder, entry.Name));
        return;
    }
    FList->setCurrentIndex(FModel->index(row, 0));
    Fill(entry.Shown, entry.Name);
    Confirm();
}

void TFileDialogWidget::Complete(const QString& text)
{
    // In "/home/a" the text "sub/re" splits into head "sub/" and segment "re", completed from
    // "/home/a/sub". Without a slash the index is -1, so the head is empty and the whole text is
    // the segment.
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString head = text.left(slash + 1);
    const QString segment = text.mid(slash + 1);
    std::string folder = FFolder;
    std::string headBytes;
    if (!head.isEmpty()) {
        const std::optional<std::string> bytes = TypedBytes(head, false);
        if (!bytes) {
            FCompleter->popup()->hide();
            return;
        }
        headBytes = *bytes;
        folder = FolderPath(headBytes.front() == '/' ? headBytes : JoinPath(FFolder, headBytes));
    }
    if (segment.isEmpty()) {
        FCompleter->popup()->hide();
        return;
    }
    const bool hidden = FHidden->isChecked() || segment.startsWith(QLatin1Char('.'));
    // The folder is listed again only when it or the hidden setting changes; further letters of a
    // segment just narrow the prefix. For the folder shown, the visible list's own listing is
    // copied instead of reading the disk.
    if (folder != FCompletionFolder || hidden != FCompletionHidden) {
        FCompletionModel->SetListing(folder == FFolder ? FModel->Listing() : ReadFolder(folder));
        FCompletionModel->SetShowHidden(hidden);
        FCompletionFolder = folder;
        FCompletionHidden = hidden;
    }
    FCompletionHead = head;
    FCompletionBytes = headBytes;
    // A folder that could not be read has an empty listing, so the count is 0 and the popup hides
    // without a message.
    FCompleter->setCompletionPrefix(segment);
    if (FCompleter->completionCount() > 0)
        FCompleter->complete();
    else
        FCompleter->popup()->hide();
}

void TFileDialogWidget::Completed(const QModelIndex& index)
{
    if (std::exchange(FCompletionTaken, false))
        return;
    // The popup's indexes belong to the completer's proxy, whose rows are numbered among the
    // matches; they must be mapped back before Entry is asked for a row.
    QModelIndex source = index;
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        source = proxy->mapToSource(index);
    if (!source.isValid() || source.model() != FCompletionModel)
        return;
    const TFolderEntry& entry = FCompletionModel->Entry(source.row());
    // Head "sub/" and entry "readme" fill in "sub/readme", with the bytes joined the same way, so
    // Confirm need not encode the text again.
    Fill(FCompletionHead + entry.Shown, FCompletionBytes + entry.Name);
}

// Tab: the names of the folder typed that start with the last segment typed (in any case, as the list of
// completions offers them) give their common part, a folder's with its "/"; true when the field got more.
bool TFileDialogWidget::TabComplete()
{
    if (QAbstractItemView* popup = FCompleter->popup();
        popup->isVisible() && popup->currentIndex().isValid()) {
        const QModelIndex picked = popup->currentIndex();
        popup->hide();
        Completed(picked);
        return true;
    }
    const QString text = FName->text();
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString head = text.left(slash + 1);
    const QString segment = text.mid(slash + 1);
    if (text.isEmpty())
        return false;
    std::string folder = FFolder;
    std::string headBytes;
    if (!head.isEmpty()) {
        const std::optional<std::string> bytes = TypedBytes(head, false);
        if (!bytes)
            return false;
        headBytes = *bytes;
        folder = FolderPath(headBytes.front() == '/' ? headBytes : JoinPath(FFolder, headBytes));
    }
    TFolderListing other;
    if (folder != FFolder)
        other = ReadFolder(folder);
    const TFolderListing& listing = folder == FFolder ? FModel->Listing() : other;
    const bool hidden = FHidden->isChecked() || segment.startsWith(QLatin1Char('.'));
    std::vector<const TFolderEntry*> matches;
    for (const TFolderEntry& entry : listing.Entries)
        if ((hidden || !entry.Hidden) && entry.Shown.startsWith(segment, Qt::CaseInsensitive))
            matches.push_back(&entry);
    if (matches.empty())
        return false;
    // The common part as bytes, cut back to whole characters as the names show them.
    std::string common = matches.front()->Name;
    for (const TFolderEntry* entry : matches) {
        const auto [mismatch, unused] =
            std::mismatch(common.begin(), common.end(), entry->Name.begin(), entry->Name.end());
        common.erase(mismatch, common.end());
    }
    QString shown = ShowBytes(common);
    while (!common.empty() && !std::all_of(matches.begin(), matches.end(), [&](const TFolderEntry* entry) {
        return entry->Shown.startsWith(shown);
    })) {
        common.pop_back();
        shown = ShowBytes(common);
    }
    const bool whole = matches.size() == 1;
    if (whole && matches.front()->Folder) {
        common += '/';
        shown += QLatin1Char('/');
    }
    const QString completed = head + shown;
    if (completed == text || (!whole && shown.size() <= segment.size()))
        return false;
    FFilled = TFilled{completed, headBytes + common, true};
    FName->setText(completed);
    FList->selectionModel()->clearSelection();
    if (whole)
        FCompleter->popup()->hide();
    else
        Complete(completed);
    return true;
}

// The name is asked for in a small box; the folder is made in the folder shown and entered. A name that
// cannot be made is said under the name field, as the other refusals are.
void TFileDialogWidget::NewFolder()
{
    QInputDialog box(this);
    box.setWindowTitle(QStringLiteral("Создать папку"));
    box.setLabelText(QStringLiteral("Имя новой папки:"));
    box.setTextValue(QStringLiteral("Новая папка"));
    box.setOkButtonText(QStringLiteral("Создать"));
    box.setCancelButtonText(QStringLiteral("Отмена"));
    box.setWindowModality(Qt::WindowModal);
    // Room for a long name, and for the title; the box's own layout sets its least width from the field's.
    if (auto* field = box.findChild<QLineEdit*>())
        field->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    if (box.exec() != QDialog::Accepted)
        return;
    const QString text = box.textValue();
    FName->setFocus(Qt::OtherFocusReason);
    if (text.isEmpty()) {
        Refuse(QStringLiteral("Папку не создать: у неё нет имени."));
        return;
    }
    qsizetype bad = text.indexOf(QChar(0));
    if (bad < 0)
        bad = text.indexOf(QLatin1Char('/'));
    if (bad < 0)
        bad = FirstUnencodable(text);
    if (bad >= 0) {
        const QString c = CharacterName(text, bad);
        const bool pair =
            text[bad].isHighSurrogate() && bad + 1 < text.size() && text[bad + 1].isLowSurrogate();
        Refuse(text[bad] == QChar(0) || text[bad] == QLatin1Char('/') || (text[bad].isSurrogate() && !pair)
                   ? QStringLiteral("Папку не создать: знак %1 не может быть в имени папки.").arg(c)
                   : QStringLiteral("Папку не создать: знака %1 нет в кодировке %2.")
                         .arg(c, FromUtf8(TCodePage::System().Name())));
        return;
    }
    const std::string path = JoinPath(FFolder, EncodeAnsi(text));
    if (const int error = folders::MakeFolder(path); error != 0) {
        Refuse(QStringLiteral("Папку %1 не создать: %2.")
                   .arg(ShowBytes(path), ShowBytes(SysErrorMessage(error))));
        return;
    }
    Navigate(path);
}
