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
    QString Kind;   // "open", "save" or "box"
    QString Title;  // the box's caption
    QString Text;   // the box's text, or the name a file dialog started with
    QString Folder; // the folder a file dialog started in
};

class TModalScript {
public:
    // A file dialog: types the name and confirms, or cancels when there is none.
    TModalScript& FileDialog(std::optional<QString> name);
    // A message box: presses its button.
    TModalScript& Box();
    // Runs fn while answering the modal windows in order; returns what they showed.
    std::vector<TModalSeen> Run(const std::function<void()>& fn);

private:
    std::vector<std::function<void(QWidget*, TModalSeen&)>> FSteps;
};

} // namespace testsupport
