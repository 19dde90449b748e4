// TOpenDialog and TSaveDialog over Qt's own widget-based file dialog, never a native or portal one, so
// the program can place it and tests can drive it. No filter, no default extension, no existence check,
// no overwrite question, one file.
#include "platform/Dialogs.h"

#include "platform/Forms.h"
#include "platform/qt/Widgets_p.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QScreen>

namespace {

// Moves the dialog into place once it has been set up and shown.
class TPlacer final : public QObject {
public:
    explicit TPlacer(QScreen* screen) : FScreen(screen) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !FPlaced) {
            FPlaced = true;
            auto* dialog = static_cast<QWidget*>(watched);
            const QRect area = FScreen != nullptr ? FScreen->geometry() : QRect();
            const QSize size = dialog->frameGeometry().size();
            const TBounds place = PlaceDialog({area.left(), area.top(), area.width(), area.height()},
                                              size.width(), size.height());
            dialog->move(place.Left, place.Top);
        }
        return false;
    }

private:
    QPointer<QScreen> FScreen;
    bool FPlaced = false;
};

QScreen* DialogScreen()
{
    QWidget* form = QApplication::activeWindow();
    if (form == nullptr && Application->MainForm() != nullptr)
        form = WidgetOf(Application->MainForm());
    return form != nullptr ? form->screen() : QGuiApplication::primaryScreen();
}

} // namespace

bool TOpenDialog::Execute()
{
    (void)Application.operator->(); // the dialog needs the application object
    const TActivation activation;

    QFileDialog dialog(nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setSizeGripEnabled(true);
    const QString start = QFile::decodeName(QByteArray::fromStdString(FFileName));
    if (!start.isEmpty()) {
        const QFileInfo info(start);
        if (info.dir().exists())
            dialog.setDirectory(info.dir());
        dialog.selectFile(info.fileName());
    }
    TPlacer placer(DialogScreen());
    dialog.installEventFilter(&placer);

    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    activation.Restore();
    if (!confirmed)
        return false;
    const QString chosen = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    FFileName = QFile::encodeName(chosen).toStdString();
    return true;
}
