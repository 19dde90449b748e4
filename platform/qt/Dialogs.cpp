// The file dialogs over the dialog of platform/qt/FileDialog.cpp: modal over the whole
// application, transient for the active form, placed by the program. No filter, no default extension,
// no existence check, one file; the overwrite question where the program asks for it.
#include "platform/Dialogs.h"

#include "platform/Backend_p.h"
#include "platform/Forms.h"
#include "platform/qt/FileDialog_p.h"
#include "platform/qt/Widgets_p.h"

#include <QApplication>
#include <QScreen>

std::optional<std::string> backend::RunFileDialog(bool save, const std::string& fileName,
                                                  const std::vector<std::string>& related,
                                                  bool overwritePrompt)
{
    const TActivation activation;
    const TModalPixmaps pixmaps;
    QWidget* owner = activation.Owner();
    TFileDialogWidget dialog(owner, save, fileName, related, overwritePrompt);
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen != nullptr ? screen->availableGeometry() : QRect();
    // No larger than the screen's free part, frame and all: the owner's frame stands for the dialog's,
    // which the window manager tells only once the dialog is shown.
    if (free.isValid()) {
        const QSize frame = owner != nullptr ? owner->frameGeometry().size() - owner->size() : QSize();
        dialog.resize(dialog.size().boundedTo(free.size() - frame));
    }
    const TPlacer placer(&dialog, [screen, free](QSize outer) {
        const QRect area = screen != nullptr ? screen->geometry() : QRect();
        TBounds place = PlaceDialog({area.left(), area.top(), area.width(), area.height()}, outer.width(),
                                    outer.height());
        if (free.isValid())
            place = KeepInside(place, {free.left(), free.top(), free.width(), free.height()});
        return QPoint(place.Left, place.Top);
    });

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    activation.Restore();
    if (!confirmed)
        return std::nullopt;
    return dialog.Chosen();
}
