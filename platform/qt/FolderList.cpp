// The file dialog's list: a folder's entries as posix/ reads them, in the order and with the sizes and
// times the locale writes, shown through a model; the paths and places the dialog goes by.
#include "platform/qt/FolderList_p.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <QApplication>
#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QStyle>
#include <QTime>

namespace {

// The Russian word for bytes after a number of them.
QString ByteWord(std::int64_t count)
{
    // Only the last two digits decide: 21 ends in 1 and takes the singular, while 11 to 14 fall
    // through to the last return. So 22 gives "байта" and 12 gives "байт".
    const std::int64_t tens = count % 100;
    const std::int64_t ones = count % 10;
    if (ones == 1 && tens != 11)
        return QStringLiteral("байт");
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("байта");
    return QStringLiteral("байт");
}

QString ExactSize(std::int64_t bytes)
{
    return QStringLiteral("%1 %2").arg(QLocale().toString(bytes), ByteWord(bytes));
}

} // namespace

// On a failed read the result carries only the path and the error, with no entries. Otherwise it
// holds folders first, then names in the locale's order, and the model relies on that order to
// sort by name without comparing names again.
TFolderListing ReadFolder(const std::string& path)
{
    TFolderListing listing;
    listing.Path = path;
    std::vector<folders::TEntry> read;
    listing.Error = folders::ReadEntries(path, read);
    if (listing.Error != 0)
        return listing;
    std::vector<TFolderEntry> entries(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        TFolderEntry& entry = entries[i];
        entry.Name = std::move(read[i].Name);
        // Relies on a name never being empty, since front() of an empty string is undefined.
        entry.Hidden = entry.Name.front() == '.';
        entry.Folder = read[i].Folder;
        entry.Link = read[i].Link;
    }

    // The C locale has no order of its own beyond the bytes: names are then put in the common order.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    // Digits compare as numbers, so "file2" comes before "file10".
    collator.setNumericMode(true);
    // One key per entry, made once, spares the sort from collating the same names over and over.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(entries.size());
    for (TFolderEntry& entry : entries) {
        entry.Shown = ShowBytes(entry.Name);
        keys.push_back(collator.sortKey(entry.Shown));
    }
    // Indexes are sorted instead of the entries, so that keys[i] keeps belonging to entries[i]
    // while the sort runs.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (entries[a].Folder != entries[b].Folder)
            return entries[a].Folder;
        const int by = keys[a].compare(keys[b]);
        // Different names can collate as equal; their bytes then settle the order, which keeps it
        // the same from one reading to the next.
        return by != 0 ? by < 0 : entries[a].Name < entries[b].Name;
    });
    listing.Entries.reserve(entries.size());
    // The order names each index once, so no entry is moved from twice.
    for (const std::size_t i : order)
        listing.Entries.push_back(std::move(entries[i]));
    return listing;
}

// Cuts at the last slash: "/home/a" gives "/home", and "/home" gives "/". The root is its own
// parent, so going up from it stays there.
std::string ParentFolder(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

// Adds a slash only where the folder lacks one: "/" and "etc" give "/etc", not "//etc". An empty
// folder counts as the root.
std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// Unlike ParentFolder, a name without a slash gives an empty string, which FilePlaces passes over
// instead of offering the root.
std::string FolderOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string_view LastSegment(std::string_view path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    // The view points into the caller's bytes and must not outlive them.
    return path.substr(path.rfind('/') + 1);
}

QString ShowSize(std::int64_t bytes)
{
    const QLocale locale;
    // Units start at 1000 though they are counted by 1024, so no number needs four digits: 1000
    // bytes is 0.98 and reads as 1,0 КБ.
    if (bytes < 1000)
        return QStringLiteral("%1 %2").arg(locale.toString(bytes), ByteWord(bytes));
    static const char16_t* const units[] = {u"КБ", u"МБ", u"ГБ", u"ТБ", u"ПБ", u"ЭБ"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 999.95 would show as "1 000,0": the next unit then.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        // For example, 1 047 552 bytes is 1023 КБ, which goes on to 0.999 and is shown as 1,0 МБ.
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(locale.toString(value, 'f', 1), QString::fromUtf16(units[unit]));
}

// Writes the moment in the local time zone, with the locale's short forms for date and time but a
// full year.
QString ShowTime(std::int64_t secondsSinceEpoch)
{
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // Some locales' short dates have two digits of the year, or none.
    if (!date.contains(QStringLiteral("yyyy"))) {
        // Reached only without "yyyy": replacing "yy" inside a four-letter year would double it.
        // Here "dd.MM.yy" becomes "dd.MM.yyyy".
        if (date.contains(QStringLiteral("yy")))
            date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        else
            date += QStringLiteral(" yyyy");
    }
    const QTime time = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).time();
    const QDate day = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).date();
    return locale.toString(day, date) + QLatin1Char(' ') + locale.toString(time, QLocale::ShortFormat);
}

TFolderModel::~TFolderModel() = default;

// The folder and the blank details must be in place before Rebuild, because ordering by size or
// time already reads details through them.
void TFolderModel::SetListing(TFolderListing listing)
{
    beginResetModel();
    FFolder = {};
    FListing = std::move(listing);
    if (FListing.Error == 0)
        FFolder = folders::TOpenFolder(FListing.Path);
    // One slot per entry, by the entry's index and not its row, so hiding or sorting rows leaves
    // the details valid.
    FDetails.assign(FListing.Entries.size(), TDetails{});
    Rebuild();
    endResetModel();
}

void TFolderModel::SetShowHidden(bool show)
{
    // A reset makes views drop their selection and current entry, so an unchanged setting must not
    // cause one.
    if (show == FShowHidden)
        return;
    beginResetModel();
    FShowHidden = show;
    Rebuild();
    endResetModel();
}

// FRows maps each visible row to an index in the listing; the listing itself is never reordered or
// filtered.
void TFolderModel::Rebuild()
{
    FRows.clear();
    FRows.reserve(FListing.Entries.size());
    for (std::size_t i = 0; i < FListing.Entries.size(); ++i)
        if (FShowHidden || !FListing.Entries[i].Hidden)
            FRows.push_back(static_cast<int>(i));
    Order();
}

// The listing comes in the order by name, folders first: other orders are made from it, name breaking ties.
void TFolderModel::Order()
{
    // Indexes follow the order by name, so sorting them as plain numbers restores it whatever the
    // previous order was.
    std::sort(FRows.begin(), FRows.end());
    if (FSortColumn == NameColumn && FSortOrder == Qt::AscendingOrder)
        return;
    const bool down = FSortOrder == Qt::DescendingOrder;
    // For the name column the index itself is the key, so descending order just reverses it. The
    // other columns read the details of the entries compared, once for each entry.
    const auto key = [&](int entry) -> std::int64_t {
        if (FSortColumn == NameColumn)
            return entry;
        const TDetails& details = DetailsOf(static_cast<std::size_t>(entry));
        if (!details.Found)
            return -1;
        return FSortColumn == SizeColumn ? details.Size : details.Modified;
    };
    std::stable_sort(FRows.begin(), FRows.end(), [&](int a, int b) {
        const bool folderA = FListing.Entries[static_cast<std::size_t>(a)].Folder;
        const bool folderB = FListing.Entries[static_cast<std::size_t>(b)].Folder;
        // Decided before the direction is looked at, so folders stay on top in descending order
        // too.
        if (folderA != folderB)
            return folderA;
        const std::int64_t keyA = key(a);
        const std::int64_t keyB = key(b);
        if (keyA != keyB)
            return down ? keyA > keyB : keyA < keyB;
        return a < b;
    });
}

// Reorders without a reset, so that selection and current entry follow their files. An unknown
// column, such as the -1 Qt uses for no sorting, leaves the order as it is.
void TFolderModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || (column == FSortColumn && order == FSortOrder))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The entry behind each persistent index has to be noted before Order changes what the rows
    // mean.
    std::vector<int> entries;
    entries.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        entries.push_back(FRows.at(static_cast<std::size_t>(index.row())));
    FSortColumn = column;
    FSortOrder = order;
    Order();
    // The inverse of FRows: rows {2, 0, 1} give {1, 2, 0}. Hidden entries keep -1, which no
    // persistent index asks for, as those came from visible rows.
    std::vector<int> rowOf(FListing.Entries.size(), -1);
    for (std::size_t row = 0; row < FRows.size(); ++row)
        rowOf[static_cast<std::size_t>(FRows[row])] = static_cast<int>(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(
            index(rowOf[static_cast<std::size_t>(entries[static_cast<std::size_t>(i)])], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The row must be a visible one, or at() throws. The reference holds until the next SetListing.
const TFolderEntry& TFolderModel::Entry(int row) const
{
    return FListing.Entries[static_cast<std::size_t>(FRows.at(static_cast<std::size_t>(row)))];
}

// Compares bytes, not shown text. A hidden entry that is not displayed gives -1, just like a
// missing one.
int TFolderModel::RowOf(std::string_view name) const
{
    for (std::size_t row = 0; row < FRows.size(); ++row)
        if (FListing.Entries[static_cast<std::size_t>(FRows[row])].Name == name)
            return static_cast<int>(row);
    return -1;
}

int TFolderModel::rowCount(const QModelIndex& parent) const
{
    // Entries have no children, and a table model has to answer 0 for a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TFolderModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TFolderModel::TDetails& TFolderModel::Details(int row) const
{
    return DetailsOf(static_cast<std::size_t>(FRows.at(static_cast<std::size_t>(row))));
}

// Reads an entry's details when first asked for and keeps them until the next SetListing, so
// showing names alone looks nothing up.
const TFolderModel::TDetails& TFolderModel::DetailsOf(std::size_t entry) const
{
    TDetails& details = FDetails[entry];
    if (details.Known)
        return details;
    // Set whatever the lookup brings, so a failed one is not repeated at every repaint.
    details.Known = true;
    const TFolderEntry& e = FListing.Entries[entry];
    // Assigning through the base fills only the inherited fields and leaves Known set.
    static_cast<folders::TEntryDetails&>(details) = FFolder.Details(e.Name, e.Link);
    return details;
}

QVariant TFolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TFolderEntry& entry = Entry(index.row());
    // Folders, dangling links and entries whose details were not found get an empty size cell and
    // no size tooltip.
    const auto sized = [&] {
        const TDetails& details = Details(index.row());
        return !entry.Folder && details.Found && !details.Dangling;
    };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (index.column() == NameColumn)
            return entry.Shown;
        if (index.column() == SizeColumn && sized())
            return ShowSize(Details(index.row()).Size);
        if (index.column() == TimeColumn && Details(index.row()).Found)
            return ShowTime(Details(index.row()).Modified);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == SizeColumn && sized())
            return ExactSize(Details(index.row()).Size);
        if (index.column() == NameColumn && entry.Link) {
            const TDetails& details = Details(index.row());
            return details.Dangling
                       ? QStringLiteral("Ссылка на «%1», которого нет").arg(ShowBytes(details.Target))
                       : QStringLiteral("Ссылка на «%1»").arg(ShowBytes(details.Target));
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return {};
        if (entry.Link)
            return QApplication::style()->standardIcon(entry.Folder ? QStyle::SP_DirLinkIcon
                                                                    : QStyle::SP_FileLinkIcon);
        return QApplication::style()->standardIcon(entry.Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TFolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Имя");
    case SizeColumn:
        return QStringLiteral("Размер");
    case TimeColumn:
        return QStringLiteral("Изменён");
    default:
        return {};
    }
}

// Gives home, root, the folders of the files and the mounted volumes, in that order. A path met
// again is dropped, so a file lying in the home folder adds nothing.
std::vector<TPlace> FilePlaces(const std::vector<std::string>& files)
{
    std::vector<TPlace> places;
    const auto add = [&](QString title, std::string path) {
        if (path.empty() || !folders::IsFolder(path))
            return;
        for (const TPlace& place : places)
            if (place.Path == path)
                return;
        places.push_back({std::move(title), std::move(path)});
    };
    add(QStringLiteral("Домашняя папка"), folders::HomeFolder());
    add(QStringLiteral("Корень (/)"), "/");
    // Where the file folders begin. It is counted, not fixed, because the home folder may be
    // missing.
    const std::size_t filesFrom = places.size();
    for (const std::string& file : files)
        add({}, FolderOf(file));
    // Each file's folder by its last segment, and by one more wherever two would read the same.
    std::vector<std::size_t> segments(places.size() - filesFrom, 1);
    // The last count segments: for "/a/b/c", 2 gives "b/c". Once the leading slash is reached the
    // whole path comes back, so 3 gives "/a/b/c" and "/a" is already whole at 1.
    const auto tail = [](std::string_view path, std::size_t count) {
        if (path == "/")
            return path;
        std::size_t at = path.size();
        for (std::size_t k = 0; k < count && at > 1; ++k)
            at = path.rfind('/', at - 1);
        return path.substr(at == 0 || at == std::string_view::npos ? 0 : at + 1);
    };
    for (bool again = true; again;) {
        again = false;
        // Growth is put off to the end of the round so that both of a pair lengthen: "/srv/a/logs"
        // and "/srv/b/logs" both read "logs", then "a/logs" and "b/logs".
        std::vector<std::size_t> grow;
        for (std::size_t i = 0; i < segments.size(); ++i)
            for (std::size_t j = 0; j < segments.size(); ++j) {
                const std::string_view a = places[filesFrom + i].Path;
                if (i != j && tail(a, segments[i]) == tail(places[filesFrom + j].Path, segments[j]) &&
                    tail(a, segments[i]) != a) {
                    grow.push_back(i);
                    break;
                }
            }
        for (const std::size_t i : grow)
            ++segments[i], again = true;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        TPlace& place = places[filesFrom + i];
        place.Title = place.Path == "/" ? QStringLiteral("/") : ShowBytes(tail(place.Path, segments[i]));
    }
    // Volumes come after the titles are settled, so they keep their full paths and the indexes in
    // segments still match.
    for (std::string& volume : folders::MountedVolumes()) {
        // Made before the call, since arguments are evaluated in no set order and the path is
        // moved from there.
        const QString title = ShowBytes(volume);
        add(title, std::move(volume));
    }
    return places;
}
