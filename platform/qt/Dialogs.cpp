// TOpenDialog and TSaveDialog over the dialog of platform/qt/FileDialog.cpp: modal over the whole
// application, transient for the active form, placed by the program. No filter, no default extension,
// no existence check, no overwrite question, one file.
#include "platform/Dialogs.h"

#include "platform/Forms.h"
#include "platform/qt/FileDialog_p.h"
#include "platform/qt/Widgets_p.h"

#include <QApplication>
#include <QScreen>

bool TOpenDialog::Execute()
{
    (void)Application.operator->(); // the dialog needs the application object
    const TActivation activation;
    const TModalPixmaps pixmaps;
    QWidget* owner = activation.Owner();

    // The files the form's other dialogs name: their folders are offered as places, open dialogs first.
    std::vector<std::string> related;
    for (bool save : {false, true}) {
        for (std::size_t i = 0; Owner() != nullptr && i < Owner()->ComponentCount(); ++i) {
            const auto* other = dynamic_cast<const TOpenDialog*>(Owner()->Components(i));
            if (other != nullptr && other != this && other->IsSaveDialog() == save &&
                !other->FileName().empty())
                related.push_back(other->FileName());
        }
    }
    if (!FFileName.empty())
        related.insert(related.begin(), FFileName);

    TFileDialogWidget dialog(owner, IsSaveDialog(), FFileName, related);
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    const TPlacer placer(&dialog, [screen](QSize outer) {
        const QRect area = screen != nullptr ? screen->geometry() : QRect();
        const TBounds place = PlaceDialog({area.left(), area.top(), area.width(), area.height()},
                                          outer.width(), outer.height());
        return QPoint(place.Left, place.Top);
    });

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    activation.Restore();
    if (!confirmed)
        return false;
    FFileName = dialog.Chosen();
    return true;
}
