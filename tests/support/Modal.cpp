// The script of modal windows: each step waits for the next dialog or box to come up, answers it as a
// person would, and records what it showed.
#include "tests/support/Modal.h"

#include "platform/qt/FileDialog_p.h"
#include "platform/qt/TextConversion_p.h"

#include <deque>
#include <stdexcept>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace testsupport {

namespace {

const char* ClassOf(const QWidget* modal)
{
    return modal != nullptr ? modal->metaObject()->className() : "nothing";
}

// Shared start of both file dialog steps: checks the type, then records title, name and folder
// before the step changes anything.
TFileDialogWidget* FileDialogOf(QWidget* modal, TModalSeen& seen)
{
    auto* dialog = dynamic_cast<TFileDialogWidget*>(modal);
    if (dialog == nullptr)
        throw std::runtime_error(std::string("expected a file dialog, got ") + ClassOf(modal));
    seen.Kind = dialog->IsSave() ? "save" : "open";
    seen.Title = dialog->windowTitle();
    const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
    if (name == nullptr)
        throw std::runtime_error("the file dialog has no name field");
    seen.Text = name->text();
    seen.Folder = ShowBytes(dialog->Folder());
    // Qt gives keyboard focus only within the active window, and the steps call setFocus next.
    QApplication::setActiveWindow(dialog);
    return dialog;
}

// Return has been pressed: a dialog still up says why, and is cancelled.
void LeaveFileDialog(TFileDialogWidget* dialog, TModalSeen& seen)
{
    if (!dialog->isVisible())
        return;
    const auto* message = dialog->findChild<QLabel*>(QStringLiteral("message"));
    // isVisibleTo asks whether the label itself is hidden within the dialog, so an old text in a
    // hidden label is not reported.
    seen.Message = message->isVisibleTo(dialog) ? message->text() : QStringLiteral("(still open)");
    dialog->reject();
}

} // namespace

TModalScript& TModalScript::FileDialog(const std::optional<QString>& name)
{
    FSteps.emplace_back([name](QWidget* modal, TModalSeen& seen) {
        TFileDialogWidget* dialog = FileDialogOf(modal, seen);
        if (!name.has_value()) {
            dialog->reject();
            return;
        }
        // As a person types it: in the name field, which then takes over from a selection in the list.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("name"));
        edit->setFocus(Qt::OtherFocusReason);
        edit->setText(*name);
        QTest::keyClick(edit, Qt::Key_Return);
        LeaveFileDialog(dialog, seen);
    });
    return *this;
}

TModalScript& TModalScript::FileDialogChoose(const QString& shown)
{
    FSteps.emplace_back([shown](QWidget* modal, TModalSeen& seen) {
        TFileDialogWidget* dialog = FileDialogOf(modal, seen);
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("list"));
        // Searches from the first top-level row and stops at the first exact match of the
        // displayed text.
        const QModelIndexList found =
            list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, shown, 1, Qt::MatchExactly);
        if (found.isEmpty()) {
            dialog->reject();
            throw std::runtime_error("no entry shows as " + shown.toStdString());
        }
        list->setFocus(Qt::OtherFocusReason);
        list->setCurrentIndex(found.front());
        QTest::keyClick(list, Qt::Key_Return);
        LeaveFileDialog(dialog, seen);
    });
    return *this;
}

TModalScript& TModalScript::Step(std::function<void(QWidget*, TModalSeen&)> fn)
{
    FSteps.emplace_back(std::move(fn));
    return *this;
}

TModalScript& TModalScript::Box()
{
    FSteps.emplace_back([](QWidget* modal, TModalSeen& seen) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            throw std::runtime_error(std::string("expected a message box, got ") + ClassOf(modal));
        seen = {QStringLiteral("box"), box->windowTitle(), box->text(), QString(), QString()};
        box->button(QMessageBox::Ok)->click();
    });
    return *this;
}
TModalScript& TModalScript::Answer(const QString& caption)
{
    FSteps.emplace_back([caption](QWidget* modal, TModalSeen& seen) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            throw std::runtime_error(std::string("expected a message box, got ") + ClassOf(modal));
        seen = {QStringLiteral("box"), box->windowTitle(), box->text(), QString(), QString()};
        QAbstractButton* pressed = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            const QString text = QString(b->text()).remove(u'&');
            seen.Message += (seen.Message.isEmpty() ? "" : "|") + text;
            if (b == box->defaultButton())
                seen.Message += u'*';
            if (text == caption)
                pressed = b;
        }
        QApplication::setActiveWindow(box);
        if (caption == QLatin1String("Escape") || caption == QLatin1String("Return"))
            QTest::keyClick(box, caption == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
        else if (pressed != nullptr)
            pressed->click();
        else
            throw std::runtime_error("the box has no button " + caption.toStdString() + ": " +
                                     seen.Message.toStdString());
    });
    return *this;
}

std::vector<TModalSeen> TModalScript::Run(const std::function<void()>& fn)
{
    std::deque<TModalSeen> seen; // a step's entry stays put while a nested step adds its own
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
        // The step runs from an event of its own, not from this timer's: a timer does not fire again while
        // its handler runs, and a step may bring up a box of its own (a question over a file dialog).
        QMetaObject::invokeMethod(
            &poll,
            [&, step = next++, target = QPointer<QWidget>(modal)] {
                seen.emplace_back();
                try {
                    if (target == nullptr)
                        throw std::runtime_error("the modal window went before it was answered");
                    FSteps[step](target, seen[step]);
                } catch (const std::exception& e) {
                    error = e.what();
                    if (target != nullptr)
                        target->close();
                }
            },
            Qt::QueuedConnection);
    });
    // A dialog that no step answers is closed after a while, so a broken script fails instead of hanging.
    QTimer watchdog;
    watchdog.setInterval(10000);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            error = std::string("unanswered ") + modal->metaObject()->className();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                error += ": " + box->text().toStdString();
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
    return {seen.begin(), seen.end()};
}

} // namespace testsupport
