#pragma once
// Private to the Qt backend: the native widget behind each control, and the boundary between Qt's
// event delivery and the component library.

#include "platform/Backend_p.h"
#include "platform/Controls.h"
#include "platform/qt/TextConversion_p.h"

#include <functional>
#include <optional>
#include <utility>

#include <QPointer>
#include <QWidget>

// The widget a control owns, tied to the control (ControlOf) until the control goes.
struct TControlHandle {
    TControlHandle(QWidget* widget, TControl* control);
    ~TControlHandle() { delete Widget.data(); }
    TControlHandle(const TControlHandle&) = delete;
    TControlHandle& operator=(const TControlHandle&) = delete;

    QPointer<QWidget> Widget;
};

inline QWidget* WidgetOf(const TControl* control)
{
    return control != nullptr && control->Handle() != nullptr ? control->Handle()->Widget.data() : nullptr;
}

// The control whose widget this is, or null.
TControl* ControlOf(const QWidget* widget);
void BindControl(QWidget* widget, TControl* control);

// The window and control that are active now, to be made active again once a modal dialog or box that
// is about to run has closed. When no window is active (one modal just closed, and the window system has
// not yet given the activation back), the form that was active last stands for it.
class TActivation {
public:
    TActivation();
    void Restore() const;
    // The window that was active: the owner of what runs now.
    QWidget* Window() const { return FWindow.data(); }
    // The top-level window a modal dialog or box stands over: the active one, else the main form's.
    QWidget* Owner() const;

private:
    QPointer<QWidget> FWindow;
    QPointer<QWidget> FFocus;
};
void NoteActiveForm(QWidget* window);

// Held while a modal dialog or box runs: its icons are drawn from fresh pixmaps each time it is shown,
// so Qt's pixmap cache is shut for that while. A pixmap dropped from the cache leaves its name behind for
// good, and a name made of a fresh pixmap's serial is never looked up again: cached, each dialog would
// cost a little memory for the rest of the session. The main window's few pixmaps are simply drawn anew.
class TModalPixmaps {
public:
    TModalPixmaps();
    ~TModalPixmaps();
    TModalPixmaps(const TModalPixmaps&) = delete;
    TModalPixmaps& operator=(const TModalPixmaps&) = delete;

private:
    int FLimit;
};

// Where a top-level window goes while the window manager frames, sizes and maps it, in whatever order
// and however late: to place(outer size), frame included, when it is first seen and again each time its
// outer size changes; put back there when the window manager moves it before it has first stood in
// place, framed and active. From then on a move it did not ask for is the user's and is never undone.
// A window the user can resize follows nothing more once it has stood in place; one of fixed size (a
// message box) keeps following its size, which only the program and the window manager change, until
// the user presses a key or button in it.
class TPlacement {
public:
    explicit TPlacement(std::function<QPoint(QSize outer)> place) : FPlace(std::move(place)) {}

    // The window as it is now; gives the frame's new top left when it must move.
    std::optional<QPoint> Observe(const QRect& frame, QSize client, bool active, bool resizable);
    void UserInput() { FDone = true; }
    bool Done() const { return FDone; }

private:
    static constexpr int MaxPutBack = 8;

    std::function<QPoint(QSize)> FPlace;
    QSize FPlacedFor; // the outer size of the last placement
    QPoint FTarget;
    int FPutBack = 0;
    bool FInPlace = false;
    bool FDone = false;
};

// Applies a TPlacement to a window from when it is shown, through every event the window gets.
class TPlacer final : public QObject {
public:
    TPlacer(QWidget* window, std::function<QPoint(QSize outer)> place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FWindow;
    TPlacement FPlacement;
    bool FShown = false;
};

QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);
