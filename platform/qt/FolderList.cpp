#include "platform/qt/FolderList_p.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QStyle>
#include <QTime>

namespace {

int OpenFolder(const std::string& path)
{
    int fd;
    do
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool LeadsToFolder(int folder, const char* name)
{
    struct stat st {};
    return fstatat(folder, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(int folder, const char* name)
{
    struct stat st {};
    return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The Russian word for bytes after a number of them.
QString ByteWord(std::int64_t count)
{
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

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

} // namespace

TFolderListing ReadFolder(const std::string& path)
{
    TFolderListing listing;
    listing.Path = path;
    const int folder = OpenFolder(path);
    if (folder < 0) {
        listing.Error = errno;
        return listing;
    }
    const int reading = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = reading >= 0 ? fdopendir(reading) : nullptr;
    if (dir == nullptr) {
        listing.Error = errno;
        if (reading >= 0)
            close(reading);
        close(folder);
        return listing;
    }
    std::vector<TFolderEntry> entries;
    int error = 0;
    for (;;) {
        // Only readdir's own errno tells of a failed read: a link that leads nowhere sets it too.
        errno = 0;
        const dirent* e = readdir(dir);
        if (e == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        TFolderEntry entry;
        entry.Name = name;
        entry.Hidden = name.front() == '.';
        entry.Link = e->d_type == DT_LNK || (e->d_type == DT_UNKNOWN && IsLink(folder, e->d_name));
        entry.Folder = e->d_type == DT_DIR ||
                       ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && LeadsToFolder(folder, e->d_name));
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    close(folder);
    if (error != 0) {
        listing.Error = error;
        return listing;
    }

    // The C locale has no order of its own beyond the bytes: names are then put in the common order.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setNumericMode(true);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(entries.size());
    for (TFolderEntry& entry : entries) {
        entry.Shown = ShowBytes(entry.Name);
        keys.push_back(collator.sortKey(entry.Shown));
    }
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (entries[a].Folder != entries[b].Folder)
            return entries[a].Folder;
        const int by = keys[a].compare(keys[b]);
        return by != 0 ? by < 0 : entries[a].Name < entries[b].Name;
    });
    listing.Entries.reserve(entries.size());
    for (const std::size_t i : order)
        listing.Entries.push_back(std::move(entries[i]));
    return listing;
}

std::string ParentFolder(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string FolderOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string_view LastSegment(std::string_view path)
{
    return path.substr(path.rfind('/') + 1);
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString ShowSize(std::int64_t bytes)
{
    const QLocale locale;
    if (bytes < 1000)
        return QStringLiteral("%1 %2").arg(locale.toString(bytes), ByteWord(bytes));
    static const char16_t* const units[] = {u"КБ", u"МБ", u"ГБ", u"ТБ", u"ПБ", u"ЭБ"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 999.95 would show as "1 000,0": the next unit then.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(locale.toString(value, 'f', 1), QString::fromUtf16(units[unit]));
}

QString ShowTime(std::int64_t secondsSinceEpoch)
{
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // Some locales' short dates have two digits of the year, or none.
    if (!date.contains(QStringLiteral("yyyy"))) {
        if (date.contains(QStringLiteral("yy")))
            date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        else
            date += QStringLiteral(" yyyy");
    }
    const QTime time = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).time();
    const QDate day = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).date();
    return locale.toString(day, date) + QLatin1Char(' ') + locale.toString(time, QLocale::ShortFormat);
}

TFolderModel::~TFolderModel()
{
    if (FFolder >= 0)
        close(FFolder);
}

void TFolderModel::SetListing(TFolderListing listing)
{
    beginResetModel();
    if (FFolder >= 0)
        close(FFolder);
    FListing = std::move(listing);
    FFolder = FListing.Error == 0 ? OpenFolder(FListing.Path) : -1;
    FDetails.assign(FListing.Entries.size(), TDetails{});
    Rebuild();
    endResetModel();
}

void TFolderModel::SetShowHidden(bool show)
{
    if (show == FShowHidden)
        return;
    beginResetModel();
    FShowHidden = show;
    Rebuild();
    endResetModel();
}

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
    std::sort(FRows.begin(), FRows.end());
    if (FSortColumn == NameColumn && FSortOrder == Qt::AscendingOrder)
        return;
    const bool down = FSortOrder == Qt::DescendingOrder;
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
        if (folderA != folderB)
            return folderA;
        const std::int64_t keyA = key(a);
        const std::int64_t keyB = key(b);
        if (keyA != keyB)
            return down ? keyA > keyB : keyA < keyB;
        return a < b;
    });
}

void TFolderModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || (column == FSortColumn && order == FSortOrder))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entries;
    entries.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        entries.push_back(FRows.at(static_cast<std::size_t>(index.row())));
    FSortColumn = column;
    FSortOrder = order;
    Order();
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

const TFolderEntry& TFolderModel::Entry(int row) const
{
    return FListing.Entries[static_cast<std::size_t>(FRows.at(static_cast<std::size_t>(row)))];
}

int TFolderModel::RowOf(std::string_view name) const
{
    for (std::size_t row = 0; row < FRows.size(); ++row)
        if (FListing.Entries[static_cast<std::size_t>(FRows[row])].Name == name)
            return static_cast<int>(row);
    return -1;
}

int TFolderModel::rowCount(const QModelIndex& parent) const
{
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

const TFolderModel::TDetails& TFolderModel::DetailsOf(std::size_t entry) const
{
    TDetails& details = FDetails[entry];
    if (details.Known)
        return details;
    details.Known = true;
    if (FFolder < 0)
        return details;
    const TFolderEntry& e = FListing.Entries[entry];
    struct stat st {};
    bool found = fstatat(FFolder, e.Name.c_str(), &st, 0) == 0;
    if (!found && e.Link && fstatat(FFolder, e.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        found = details.Dangling = true;
    if (found) {
        details.Found = true;
        details.Size = st.st_size;
        details.Modified = st.st_mtim.tv_sec;
    }
    if (e.Link) {
        char target[4096];
        const ssize_t length = readlinkat(FFolder, e.Name.c_str(), target, sizeof target);
        if (length > 0)
            details.Target.assign(target, static_cast<std::size_t>(length));
    }
    return details;
}

QVariant TFolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TFolderEntry& entry = Entry(index.row());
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

std::vector<std::string> MountedVolumes(std::string_view mountinfo)
{
    std::vector<std::string> volumes;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
        // ID, parent ID, major:minor, root, then the mount point.
        for (int field = 0; field < 4 && !line.empty(); ++field) {
            const std::size_t space = line.find(' ');
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        const std::string_view escaped = line.substr(0, line.find(' '));
        std::string point;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            const auto octal = [&](std::size_t k) { return escaped[k] >= '0' && escaped[k] <= '7'; };
            if (escaped[i] == '\\' && i + 3 < escaped.size() && octal(i + 1) && octal(i + 2) &&
                octal(i + 3)) {
                point += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 +
                                           (escaped[i + 3] - '0'));
                i += 3;
            } else {
                point += escaped[i];
            }
        }
        const auto below = [&](std::string_view under) {
            return point.size() > under.size() + 1 && point.starts_with(under) && point[under.size()] == '/';
        };
        if (point == "/mnt" || below("/media") || below("/mnt") || below("/run/media"))
            volumes.push_back(point);
    }
    return volumes;
}

std::vector<TPlace> FilePlaces(const std::vector<std::string>& files)
{
    std::vector<TPlace> places;
    const auto add = [&](QString title, std::string path) {
        if (path.empty() || !IsFolder(path))
            return;
        for (const TPlace& place : places)
            if (place.Path == path)
                return;
        places.push_back({std::move(title), std::move(path)});
    };
    add(QStringLiteral("Домашняя папка"), HomeFolder());
    add(QStringLiteral("Корень (/)"), "/");
    const std::size_t filesFrom = places.size();
    for (const std::string& file : files)
        add({}, FolderOf(file));
    // Each file's folder by its last segment, and by one more wherever two would read the same.
    std::vector<std::size_t> segments(places.size() - filesFrom, 1);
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
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    const std::string mountinfo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::string& volume : MountedVolumes(mountinfo)) {
        const QString title = ShowBytes(volume);
        add(title, std::move(volume));
    }
    return places;
}
