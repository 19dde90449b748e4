#pragma once
// Private to the Qt backend: notices to assistive technology that Qt gives too early, or in an order a
// screen reader takes for something else.

#include <memory>

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractItemView;
class QEvent;
class QWidget;

// When the focus comes to view, its current entry is told after the view: Qt tells the entry it makes
// current on the way in first, and the view's own notice then hides it.
void TellCurrentOnFocus(QAbstractItemView* view);

// Held while a modal window runs. Qt tells a new window's activation before the old one's deactivation;
// a screen reader that hears the old window go last is left in none and reads only what gets the focus.
// So once the window is active, a deactivation told after its activation is followed by its activation
// and its focus once more.
class TActivationNotice final : public QObject {
public:
    explicit TActivationNotice(QWidget* window);
    ~TActivationNotice() override;
    TActivationNotice(const TActivationNotice&) = delete;
    TActivationNotice& operator=(const TActivationNotice&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Announce();

    QWidget* FWindow;
    QPointer<QObject> FTarget;           // what the window system's activation of the window went to
    std::unique_ptr<QEvent> FActivation; // a copy of it, while the window is active
    QTimer FLater;
};
