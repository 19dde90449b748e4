// TOpenDialog and TSaveDialog over Qt's own widget-based file dialog, never a native or portal one, so
// the program can place it and tests can drive it. No filter, no default extension, no existence check,
// no overwrite question, one file.
#include "platform/Dialogs.h"

#include "platform/Forms.h"
#include "platform/qt/Widgets_p.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QScreen>

namespace {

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
    const TModalPixmaps pixmaps;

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
    QScreen* screen = DialogScreen();
    TPlacer placer(&dialog, [screen](QSize outer) {
        const QRect area = screen != nullptr ? screen->geometry() : QRect();
        const TBounds place = PlaceDialog({area.left(), area.top(), area.width(), area.height()},
                                          outer.width(), outer.height());
        return QPoint(place.Left, place.Top);
    });

    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    activation.Restore();
    if (!confirmed)
        return false;
    const QString chosen = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    FFileName = QFile::encodeName(chosen).toStdString();
    return true;
}
