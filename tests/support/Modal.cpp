#include "tests/support/Modal.h"

#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace testsupport {

TModalScript& TModalScript::FileDialog(std::optional<QString> name)
{
    FSteps.push_back([name](QWidget* modal, TModalSeen& seen) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            throw std::runtime_error(std::string("expected a file dialog, got ") +
                                     modal->metaObject()->className());
        seen.Kind = dialog->acceptMode() == QFileDialog::AcceptSave ? "save" : "open";
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen.Text = edit != nullptr ? edit->text() : QString();
        seen.Folder = dialog->directory().absolutePath();
        if (name.has_value()) {
            // As a person types it: in the name field, which then takes over from a selection in the list.
            QApplication::setActiveWindow(dialog);
            edit->setFocus(Qt::OtherFocusReason);
            edit->setText(*name);
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            dialog->reject();
        }
    });
    return *this;
}

TModalScript& TModalScript::Box()
{
    FSteps.push_back([](QWidget* modal, TModalSeen& seen) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            throw std::runtime_error(std::string("expected a message box, got ") +
                                     modal->metaObject()->className());
        seen = {QStringLiteral("box"), box->windowTitle(), box->text(), QString()};
        box->button(QMessageBox::Ok)->click();
    });
    return *this;
}

std::vector<TModalSeen> TModalScript::Run(const std::function<void()>& fn)
{
    std::vector<TModalSeen> seen;
    std::size_t next = 0;
    QPointer<QWidget> answered;
    std::string error;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == answered || !modal->isVisible() || next >= FSteps.size())
            return;
        answered = modal;
        seen.emplace_back();
        try {
            FSteps[next++](modal, seen.back());
        } catch (const std::exception& e) {
            error = e.what();
            modal->close();
        }
    });
    // A dialog that no step answers is closed after a while, so a broken script fails instead of hanging.
    QTimer watchdog;
    watchdog.setInterval(10000);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            error = std::string("unanswered ") + modal->metaObject()->className();
            modal->close();
        }
    });
    poll.start();
    watchdog.start();
    fn();
    poll.stop();
    watchdog.stop();
    if (!error.empty())
        throw std::runtime_error(error);
    if (next != FSteps.size())
        throw std::runtime_error("a scripted dialog or box never came up");
    return seen;
}

} // namespace testsupport
