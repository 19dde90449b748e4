#pragma once
// Private to the Qt backend: what the file dialog lists, by the bytes the system gives. A folder's
// entries, the model its list shows them through, and the places it offers.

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
};

// A folder's entries but "." and "..": folders first, then files, each in the locale's order (numbers by
// their value), the bytes breaking ties. Error is the errno of a folder that could not be read, with no
// entries then. An entry is a folder when it leads to one, through a symlink too.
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
// True when the path leads to a folder, through symlinks too. Opens nothing, so nothing blocks.
bool IsFolder(const std::string& path);

// The rows of a listing: name with its icon, size, time of the last change. Hidden entries are rows only
// while shown. Sizes and times are looked up once a row is drawn, so a large folder lists at once.
class TFolderModel final : public QAbstractTableModel {
public:
    enum TColumn { NameColumn, SizeColumn, TimeColumn, ColumnCount };

    TFolderModel() = default;
    ~TFolderModel() override;
    TFolderModel(const TFolderModel&) = delete;
    TFolderModel& operator=(const TFolderModel&) = delete;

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

private:
    struct TDetails {
        bool Known = false;
        bool Found = false;
        std::int64_t Size = 0;
        std::int64_t Modified = 0; // seconds since the epoch
    };
    const TDetails& Details(int row) const;
    void Rebuild();

    TFolderListing FListing;
    std::vector<int> FRows; // entry index of each row
    mutable std::vector<TDetails> FDetails;
    int FFolder = -1; // the folder, open for looking up details
    bool FShowHidden = false;
};

// A place the dialog offers beside the list.
struct TPlace {
    QString Title;
    std::string Path;
};
// The home folder, the root, the folders of the given files (the files the application's dialogs name),
// then the volumes mounted under /media, /mnt and /run/media; each folder once, and only folders that
// exist.
std::vector<TPlace> FilePlaces(const std::vector<std::string>& files);
// The mount points under /media, /mnt and /run/media that a mountinfo text (the format of
// /proc/self/mountinfo) names, their octal escapes undone, in its order.
std::vector<std::string> MountedVolumes(std::string_view mountinfo);
