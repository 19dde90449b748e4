#pragma once
// Private to the Qt backend: what the file dialog lists, by the bytes the system gives (Folders_p.h). A
// folder's entries, the model its list shows them through, and the places it offers.

#include "platform/Folders_p.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

struct TFolderEntry {
    std::string Name; // the bytes the directory gave
    QString Shown;    // ShowBytes(Name)
    bool Folder = false;
    bool Hidden = false; // the name starts with "."
    bool Link = false;   // a symbolic link, whether or not it leads anywhere
};

// A folder's entries but "." and "..": folders first, then files, each in the locale's order (numbers by
// their value), the bytes breaking ties. Error is the errno of a folder that could not be read, with no
// entries then. An entry is a folder when it leads to one, through a symlink too; a link that leads
// nowhere (gone, a loop, a lock's note) is a file.
struct TFolderListing {
    std::string Path;
    std::vector<TFolderEntry> Entries;
    int Error = 0;
};
TFolderListing ReadFolder(const std::string& path);

// A path's parent: "/" stays "/"; the path is absolute and without a trailing "/".
std::string ParentFolder(std::string_view path);
// A folder and a name in it.
std::string JoinPath(std::string_view folder, std::string_view name);
// What comes before a path's last "/" ("/" for a name right under the root; empty without a "/"), and
// what comes after it.
std::string FolderOf(std::string_view path);
std::string_view LastSegment(std::string_view path);

// A size as people read it: bytes up to 999, then one decimal of the unit of 1024 that keeps it under
// 1000 ("1,2 ГБ"), in the locale's digits.
QString ShowSize(std::int64_t bytes);
// A time as the list shows it: the locale's short date, its year in full, and the hour and minute.
QString ShowTime(std::int64_t secondsSinceEpoch);

// The rows of a listing: name with its icon, size, time of the last change. Hidden entries are rows only
// while shown. Sizes and times are looked up once a row is drawn, so a large folder lists at once; only an
// order by size or time looks up every one. Folders come first in every order.
class TFolderModel final : public QAbstractTableModel {
public:
    enum TColumn { NameColumn, SizeColumn, TimeColumn, ColumnCount };

    TFolderModel() = default;
    ~TFolderModel() override;
    TFolderModel(const TFolderModel&) = delete;
    TFolderModel& operator=(const TFolderModel&) = delete;

    // A listing of the same folder read again keeps the order chosen, as does one of another folder.
    void SetListing(TFolderListing listing);
    void SetShowHidden(bool show);
    const TFolderListing& Listing() const { return FListing; }
    const TFolderEntry& Entry(int row) const;
    // The row of an entry by its bytes, or -1 when it is no row.
    int RowOf(std::string_view name) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    struct TDetails : folders::TEntryDetails {
        bool Known = false;
    };
    const TDetails& Details(int row) const;
    const TDetails& DetailsOf(std::size_t entry) const;
    void Rebuild();
    void Order();

    TFolderListing FListing;
    std::vector<int> FRows; // entry index of each row
    mutable std::vector<TDetails> FDetails;
    folders::TOpenFolder FFolder; // for looking up details
    bool FShowHidden = false;
    int FSortColumn = NameColumn;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

// A place the dialog offers beside the list.
struct TPlace {
    QString Title;
    std::string Path;
};
// The home folder, the root, the folders of the given files (the files the application's dialogs name),
// then the volumes mounted under /media, /mnt and /run/media; each folder once, and only folders that
// exist. A file's folder is named by its last segments, as many as set it apart from the others; a volume
// by its mount point.
std::vector<TPlace> FilePlaces(const std::vector<std::string>& files);
// The volumes a mount table names, which the places offer.
using folders::MountedVolumes;
