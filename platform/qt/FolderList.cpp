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
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QStyle>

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
    errno = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        TFolderEntry entry;
        entry.Name = name;
        entry.Hidden = name.front() == '.';
        entry.Folder = e->d_type == DT_DIR ||
                       ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && LeadsToFolder(folder, e->d_name));
        entries.push_back(std::move(entry));
    }
    const int error = errno;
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
    TDetails& details = FDetails[static_cast<std::size_t>(FRows.at(static_cast<std::size_t>(row)))];
    if (!details.Known) {
        details.Known = true;
        struct stat st {};
        if (FFolder >= 0 && fstatat(FFolder, Entry(row).Name.c_str(), &st, 0) == 0) {
            details.Found = true;
            details.Size = st.st_size;
            details.Modified = st.st_mtim.tv_sec;
        }
    }
    return details;
}

QVariant TFolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TFolderEntry& entry = Entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (index.column() == NameColumn)
            return entry.Shown;
        if (index.column() == SizeColumn && !entry.Folder && Details(index.row()).Found)
            // As the classic dialogs show it: whole kilobytes, rounded up.
            return QStringLiteral("%1 КБ").arg(QLocale().toString((Details(index.row()).Size + 1023) / 1024));
        if (index.column() == TimeColumn && Details(index.row()).Found)
            return QLocale().toString(QDateTime::fromSecsSinceEpoch(Details(index.row()).Modified),
                                      QLocale::ShortFormat);
        return {};
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return {};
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
    for (const std::string& file : files)
        add(QStringLiteral("Папка файла «%1»").arg(ShowBytes(LastSegment(file))), FolderOf(file));
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    const std::string mountinfo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::string& volume : MountedVolumes(mountinfo)) {
        const QString title = ShowBytes(LastSegment(volume));
        add(title, std::move(volume));
    }
    return places;
}
