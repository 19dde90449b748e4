#pragma once
// Scripting the modal dialogs and boxes a command runs, so no test ever blocks on one: each step answers
// the next modal window that comes up, in order, and records what it showed.

#include <functional>
#include <optional>
#include <vector>

#include <QString>

class QWidget;

namespace testsupport {

struct TModalSeen {
    QString Kind;    // "open", "save" or "box"
    QString Title;   // the box's or the dialog's caption
    QString Text;    // the box's text, or the name a file dialog started with
    QString Folder;  // the folder a file dialog started in, as it shows it
    QString Message; // what a file dialog said when it stayed open after Return; it is then cancelled
};

class TModalScript {
public:
    // A file dialog: types the name and presses Return, or cancels when there is none. A dialog that
    // stays open after Return (it refused the name, or went into the folder it names) is cancelled.
    TModalScript& FileDialog(const std::optional<QString>& name);
    // A file dialog: picks the entry that shows as shown in its list and presses Return there.
    TModalScript& FileDialogChoose(const QString& shown);
    // Any modal window: fn looks at it and answers it.
    TModalScript& Step(std::function<void(QWidget* modal, TModalSeen& seen)> fn);
    // A message box: presses its button.
    TModalScript& Box();
    // A message box that asks: presses the button of that caption; Escape where it is "Escape", Return
    // where it is "Return". Seen.Message lists its buttons, the default one marked with "*".
    TModalScript& Answer(const QString& caption);
    // Runs fn while answering the modal windows in order; returns what they showed.
    std::vector<TModalSeen> Run(const std::function<void()>& fn);

private:
    std::vector<std::function<void(QWidget*, TModalSeen&)>> FSteps;
};

} // namespace testsupport
