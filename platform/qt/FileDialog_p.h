#pragma once
// Private to the Qt backend: the open and save dialog, built from Qt widgets over names as bytes. What
// the listing gives is handed back unchanged; what is typed is encoded through the code page and taken
// as typed: nothing is split, globbed, expanded or stripped. It stores nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QKeyEvent;
class QPushButton;
class QTimer;
class QToolButton;
class TFolderModel;
class TFolderView;

class TFileDialogWidget final : public QDialog {
public:
    // Starts in the folder of fileName with its name in the name field; where that folder is not there,
    // with the whole fileName in the field, in the folder of the first related file that has one, else
    // the current folder. related: the files the application's other dialogs name, offered as places.
    // overwritePrompt: a name of something that is there is taken only once the user said to replace it.
    TFileDialogWidget(QWidget* owner, bool save, const std::string& fileName,
                      const std::vector<std::string>& related, bool overwritePrompt = false);
    ~TFileDialogWidget() override;
    TFileDialogWidget(const TFileDialogWidget&) = delete;
    TFileDialogWidget& operator=(const TFileDialogWidget&) = delete;

    bool IsSave() const { return FSave; }
    // The folder shown, as bytes.
    const std::string& Folder() const { return FFolder; }
    // Once accepted: the full path chosen or typed.
    const std::string& Chosen() const { return FChosen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A text in the name field that came from an entry, and the bytes it stands for.
    struct TFilled {
        QString Text;
        std::string Bytes;
        bool Stem = false; // a common part completed by Tab: what is typed after it keeps these bytes
    };

    // The constructor's steps, in order: the widgets (each step's label for the layout), then the layout,
    // the connections and the keys, then the first folder shown.
    QLabel* BuildFolderBox();
    void BuildPlaces(const std::vector<std::string>& related);
    void BuildList();
    void SizeColumns();
    QLabel* BuildNameField();
    void BuildButtons();
    void LayOut(QLabel* pathLabel, QLabel* nameLabel);
    void ConnectNameAndButtons();
    void ConnectFolders();
    void InstallKeys();
    void Start(const std::string& fileName, const std::vector<std::string>& related);

    bool Navigate(const std::string& path, std::string_view select = {});
    void Up();
    // The shown folder read again, the current entry, the selection and the scroll kept.
    void Reread();
    void Confirm();
    void Activate(int row);
    void Fill(const QString& text, std::string bytes);
    void Refuse(const QString& message);
    bool MayReplace(const std::string& path);
    // The bytes of a text of the name field, or nothing with the reason shown.
    std::optional<std::string> TypedBytes(const QString& text, bool report);
    void Complete(const QString& text);
    void Completed(const QModelIndex& index);
    bool TabComplete();
    void NewFolder();
    void UpdatePath();
    int SelectedRow() const;

    bool FSave;
    bool FOverwritePrompt;
    std::string FFolder;
    std::string FChosen;
    std::optional<TFilled> FFilled;
    bool FSelecting = false; // the dialog itself selects a row: the name field stays

    TFolderModel* FModel;
    int FWatch = -1;    // the shown folder's watch, by its bytes
    QTimer* FReread;    // gathers the changes of a busy folder into one reading
    bool FGone = false; // the shown folder is no longer there
    TFolderModel* FCompletionModel;
    std::string FCompletionFolder;
    bool FCompletionHidden = false;
    bool FCompletionTaken = false; // Return took the picked completion before the completer reports it
    QString FCompletionHead;       // the typed text before the segment being completed
    std::string FCompletionBytes;  // its bytes

    QComboBox* FPath;
    QToolButton* FUp;
    QCheckBox* FHidden;
    QListWidget* FPlaces;
    TFolderView* FList;
    QLineEdit* FName;
    QCompleter* FCompleter;
    QLabel* FMessage;
    QPushButton* FAccept;
    QPushButton* FCancel;
    QPushButton* FNewFolder = nullptr; // Save As only
};
