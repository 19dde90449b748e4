// The native widget behind each control: its tie to the control, its parent, place, font, colour and
// focus; the activation that a modal window gives back; where a top-level window is placed.
#include "platform/Forms.h"
#include "platform/qt/Forms_p.h"
#include "platform/qt/Widgets_p.h"

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QPixmapCache>
#include <QWindow>

namespace {
constexpr const char* ControlProperty = "fayly.control";
QPointer<QWidget> LastActiveForm;
} // namespace

void NoteActiveForm(QWidget* window)
{
    LastActiveForm = window;
}

TActivation::TActivation()
{
    FWindow = QApplication::activeWindow();
    if (FWindow == nullptr)
        FWindow = LastActiveForm;
    if (FWindow != nullptr)
        FFocus = FWindow->focusWidget();
}

QWidget* TActivation::Owner() const
{
    QWidget* owner = Window();
    if (owner == nullptr && Application->MainForm() != nullptr)
        owner = WidgetOf(Application->MainForm());
    return owner != nullptr ? owner->window() : nullptr;
}

void TActivation::Restore() const
{
    if (FWindow == nullptr || !FWindow->isVisible())
        return;
    FWindow->activateWindow();
    QApplication::setActiveWindow(FWindow);
    if (FFocus != nullptr)
        FFocus->setFocus(Qt::OtherFocusReason);
}

TModalPixmaps::TModalPixmaps() : FLimit(QPixmapCache::cacheLimit())
{
    QPixmapCache::setCacheLimit(0); // nothing fits, so nothing is cached and no name is kept
}

TModalPixmaps::~TModalPixmaps()
{
    QPixmapCache::setCacheLimit(FLimit);
}

TControl* ControlOf(const QWidget* widget)
{
    return widget == nullptr ? nullptr
                             : static_cast<TControl*>(widget->property(ControlProperty).value<void*>());
}

void BindControl(QWidget* widget, TControl* control)
{
    widget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(control)));
}

std::optional<QPoint> TPlacement::Observe(const QRect& frame, QSize client, bool active, bool resizable)
{
    if (FDone)
        return std::nullopt;
    if (frame.size() != FPlacedFor) {
        FPlacedFor = frame.size();
        FTarget = FPlace(FPlacedFor);
        FInPlace = false;
        return FTarget;
    }
    if (FInPlace)
        return std::nullopt;
    if (frame.topLeft() != FTarget) {
        // Until it first stands in place, only the window manager moves it: a reply to an older request,
        // or a place of its own. It is put back a few times; a manager that insists has the last word.
        if (FPutBack >= MaxPutBack)
            return std::nullopt;
        ++FPutBack;
        return FTarget;
    }
    // Framed (the outer size is the client's no more), in place and active: the window manager is done.
    // The place is asked for once more: a request that reached the manager while it was still framing
    // the window can be lost there, and then what the toolkit believes is not where the window stands.
    if (frame.size() != client && active) {
        FInPlace = true;
        FDone = resizable;
        return FTarget;
    }
    return std::nullopt;
}

TPlacer::TPlacer(QWidget* window, std::function<QPoint(QSize outer)> place)
    : QObject(window), FWindow(window), FPlacement(std::move(place))
{
    // On the application: the user's keys and clicks go to the window's children, not to the window.
    qApp->installEventFilter(this);
}

bool TPlacer::eventFilter(QObject* watched, QEvent* event)
{
    if (FPlacement.Done() || !watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
        if (FShown && static_cast<QWidget*>(watched)->window() == FWindow)
            FPlacement.UserInput();
        return false;
    case QEvent::Show:
        FShown = FShown || watched == FWindow;
        break;
    default:
        break;
    }
    // The frame and the sizes show in whichever events the window manager's replies bring, so every
    // event of the window is looked at until it has settled.
    if (FShown && watched == FWindow) {
        const bool resizable = FWindow->minimumSize() != FWindow->maximumSize();
        if (const std::optional<QPoint> to = FPlacement.Observe(FWindow->frameGeometry(), FWindow->size(),
                                                                FWindow->isActiveWindow(), resizable)) {
            // Straight to the window system: the widget skips a move to where it believes it is.
            if (QWindow* handle = FWindow->windowHandle(); handle != nullptr)
                handle->setFramePosition(*to);
            else
                FWindow->move(*to);
        }
    }
    return false;
}

QColor ToQColor(TColor color)
{
    if ((color & 0x80000000u) == 0)
        return {static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF)};
    const QPalette palette = QApplication::palette();
    switch (static_cast<TSystemColor>(color & 0xFF)) {
    case TSystemColor::BtnFace:
        return palette.color(QPalette::Button);
    case TSystemColor::Window:
        return palette.color(QPalette::Base);
    case TSystemColor::WindowText:
        return palette.color(QPalette::WindowText);
    case TSystemColor::BtnText:
        return palette.color(QPalette::ButtonText);
    }
    return palette.color(QPalette::Window);
}

namespace {

// A font the system does not list may still come with the program's dependencies (Tahoma from
// Wine's fonts); it is made known to Qt once, on first use.
void MakeFontKnown(const QString& family)
{
    static QStringList tried;
    if (tried.contains(family))
        return;
    tried.append(family);
    if (QFontDatabase::hasFamily(family))
        return;
    const std::filesystem::path file =
        std::filesystem::path("/usr/share/wine/fonts") / (ToUtf8(family.toLower()) + ".ttf");
    if (std::filesystem::exists(file))
        QFontDatabase::addApplicationFont(FromUtf8(file.string()));
}

} // namespace

QFont ToQFont(const TFont& font)
{
    const QString family = FromUtf8(font.Name);
    MakeFontKnown(family);
    QFont f(family);
    // A negative height is the character height, which is the font's em size in pixels.
    f.setPixelSize(std::max(1, std::abs(font.Height)));
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setUnderline(font.Underline);
    f.setStrikeOut(font.StrikeOut);
    return f;
}

TControlHandle::TControlHandle(QWidget* widget, TControl* control) : Widget(widget)
{
    BindControl(widget, control);
}

void TControlHandleRelease::operator()(TControlHandle* handle) const noexcept
{
    if (handle->Widget != nullptr)
        BindControl(handle->Widget, nullptr);
    delete handle;
}

namespace backend {

void SetHandleParent(TControlHandle& handle, TControlHandle* client)
{
    if (handle.Widget != nullptr)
        handle.Widget->setParent(client != nullptr ? client->Widget.data() : nullptr);
}

void PlaceHandle(const TControl& control)
{
    if (QWidget* w = WidgetOf(&control)) {
        const TBounds& b = control.BoundsRect();
        w->setGeometry(b.Left, b.Top, b.Width, b.Height);
    }
}

void ShowHandle(TControlHandle& handle, bool visible)
{
    if (handle.Widget != nullptr)
        handle.Widget->setVisible(visible);
}

void SetHandleFont(TControlHandle& handle, const TFont& font)
{
    if (handle.Widget != nullptr)
        handle.Widget->setFont(ToQFont(font));
}

// A form's colour is its client area's: the viewport behind the controls.
void SetHandleColor(TControlHandle& handle, TColor color)
{
    QWidget* w = handle.Widget;
    if (auto* form = dynamic_cast<TFormWidget*>(w))
        w = form->viewport();
    if (w == nullptr)
        return;
    QPalette p = w->palette();
    p.setColor(w->backgroundRole(), ToQColor(color));
    w->setPalette(p);
}

void SetHandleCaption(TControlHandle& handle, const std::string& caption)
{
    if (auto* button = qobject_cast<QAbstractButton*>(handle.Widget))
        button->setText(FromUtf8(caption));
    else if (handle.Widget != nullptr)
        handle.Widget->setWindowTitle(FromUtf8(caption));
}

bool HandleFocused(const TControlHandle& handle)
{
    return handle.Widget != nullptr && handle.Widget->hasFocus();
}

void FocusHandle(TControlHandle& handle)
{
    if (handle.Widget != nullptr)
        handle.Widget->setFocus(Qt::OtherFocusReason);
}

bool CanFocus(const TControl& control)
{
    const QWidget* w = WidgetOf(&control);
    return w != nullptr && w->isVisibleTo(w->window()) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

} // namespace backend
