// Notices to assistive technology put in the order a screen reader expects: the current entry of a view
// told after the view on focus, and a window's activation told again after a late deactivation.
#include "platform/qt/Accessible_p.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

class TFocusWatch final : public QObject {
public:
    explicit TFocusWatch(QAbstractItemView* view) : QObject(view), FView(view)
    {
        FLater.setSingleShot(true);
        FLater.setInterval(0);
        QObject::connect(&FLater, &QTimer::timeout, this, [this] { Tell(); });
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Later: Qt tells the view's focus once its focus-in handling is over.
        if (watched == FView && event->type() == QEvent::FocusIn)
            FLater.start();
        return false;
    }

private:
    void Tell()
    {
        const QModelIndex current = FView->currentIndex();
        if (!QAccessible::isActive() || !FView->hasFocus() || !current.isValid())
            return;
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(FView);
        QAccessibleTableInterface* table = view != nullptr ? view->tableInterface() : nullptr;
        QAccessibleInterface* entry =
            table != nullptr ? table->cellAt(current.row(), current.column()) : nullptr;
        if (entry == nullptr)
            return;
        QAccessibleEvent focus(entry, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }

    QAbstractItemView* FView;
    QTimer FLater;
};

// A copy of an event as it came, whether the window system sent it included: Qt's accessibility bridge tells
// a window's activation only for one that came from the window system.
class TEventCopy final : public QEvent {
public:
    explicit TEventCopy(const QEvent& event) : QEvent(event) {}
};

bool IsOf(const QObject* target, const QWidget* window)
{
    return target == window || (window->windowHandle() != nullptr && target == window->windowHandle());
}

} // namespace

void TellCurrentOnFocus(QAbstractItemView* view)
{
    new TFocusWatch(view); // the view owns it
}

TActivationNotice::TActivationNotice(QWidget* window) : FWindow(window)
{
    FLater.setSingleShot(true);
    FLater.setInterval(0);
    QObject::connect(&FLater, &QTimer::timeout, this, [this] { Announce(); });
    QApplication::instance()->installEventFilter(this);
}

TActivationNotice::~TActivationNotice()
{
    QApplication::instance()->removeEventFilter(this);
}

bool TActivationNotice::eventFilter(QObject* watched, QEvent* event)
{
    const bool activate = event->type() == QEvent::WindowActivate;
    if (!event->spontaneous() || (!activate && event->type() != QEvent::WindowDeactivate))
        return false;
    const bool own = IsOf(watched, FWindow);
    if (activate && own && FActivation == nullptr) {
        FTarget = watched;
        FActivation = std::make_unique<TEventCopy>(*event);
    } else if (!activate && own) {
        FActivation.reset();
    } else if (!activate && FActivation != nullptr) {
        FLater.start(); // once this deactivation has been told
    }
    return false;
}

void TActivationNotice::Announce()
{
    if (FActivation == nullptr || FTarget == nullptr || QApplication::activeWindow() != FWindow)
        return;
    // Through notify itself: sendEvent would mark the copy as the program's own.
    TEventCopy again(*FActivation);
    QApplication::instance()->notify(FTarget, &again);
    if (QWidget* focus = FWindow->focusWidget(); focus != nullptr && QAccessible::isActive()) {
        QAccessibleEvent told(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&told);
    }
}
