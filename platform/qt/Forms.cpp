// TForm over a top-level QScrollArea: the stored place and outer size, the client area that scrolls
// when it is too small for the controls, the dialog keys and the first focus.
#include "platform/Backend_p.h"
#include "platform/qt/Forms_p.h"
#include "platform/qt/Widgets_p.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QScrollBar>
#include <QWindow>

namespace {

// A form's window is an application window to assistive technology (a frame to AT-SPI), not the plain
// scroll area it is built of.
QAccessibleInterface* FormAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("QScrollArea"))
        if (auto* form = dynamic_cast<TFormWidget*>(object))
            return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

TFormWidget* FormWidgetOf(QWidget* w)
{
    return w == nullptr ? nullptr : dynamic_cast<TFormWidget*>(w->window());
}

} // namespace

void MoveFocusInForm(QWidget* from, bool next)
{
    if (TFormWidget* form = FormWidgetOf(from))
        form->MoveFocus(next);
}

TFormWidget::TFormWidget(TForm* form) : FForm(form), FClient(new QWidget, nullptr)
{
    static const bool accessible = (QAccessible::installFactory(FormAccessible), true);
    (void)accessible;
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FClient.Widget->setAutoFillBackground(false);
    setWidget(FClient.Widget);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Button);
    horizontalScrollBar()->setSingleStep(8);
    verticalScrollBar()->setSingleStep(8);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void TFormWidget::SetRange(const TBounds& range)
{
    if (widget()->size() != QSize(range.Width, range.Height))
        widget()->resize(range.Width, range.Height);
    UpdateSteps();
}

// A click in a scroll bar moves nine tenths of the client size; QScrollArea resets the page step to the
// whole size on every layout, so it is set again after each.
void TFormWidget::UpdateSteps()
{
    const QSize client = viewport()->size();
    horizontalScrollBar()->setPageStep(std::max(1, client.width() * 9 / 10));
    verticalScrollBar()->setPageStep(std::max(1, client.height() * 9 / 10));
}

void TFormWidget::SetOuterBounds(const TBounds& bounds)
{
    FOuter = bounds;
    const QMargins m = FFittedMargins;
    move(bounds.Left, bounds.Top);
    resize(std::max(1, bounds.Width - m.left() - m.right()),
           std::max(1, bounds.Height - m.top() - m.bottom()));
}

// The frame's size is known only once the window manager has decorated the window: the client is then
// made the outer size less the frame, once, so the frame stands exactly at the stored place and size.
void TFormWidget::FitFrame()
{
    if (!FFitting || !isVisible() || windowState() != Qt::WindowNoState)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    if (m.isNull() || m == FFittedMargins)
        return;
    FFittedMargins = m;
    FFitting = false;
    SetOuterBounds(FOuter);
}

void TFormWidget::MoveFocus(bool next)
{
    if (QWidget* to = WidgetOf(FForm->FindNextControl(ControlOf(QApplication::focusWidget()), next)))
        to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void TFormWidget::ScrollIntoView(QWidget* child)
{
    if (child != nullptr && widget()->isAncestorOf(child))
        ensureWidgetVisible(child, 0, 0);
}

bool TFormWidget::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the form's controls; QScrollArea's own version would also scroll
    // with a margin of its own.
    MoveFocus(next);
    return true;
}

bool TFormWidget::event(QEvent* e)
{
    const bool handled = QScrollArea::event(e);
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        FitFrame();
        break;
    case QEvent::WindowActivate:
        NoteActiveForm(this);
        FitFrame();
        if (focusWidget() == nullptr || !isAncestorOf(focusWidget()))
            MoveFocus(true);
        break;
    case QEvent::LayoutRequest:
        UpdateSteps();
        break;
    default:
        break;
    }
    return handled;
}

void TFormWidget::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    UpdateSteps();
}

// The form decides, and hides itself when it closes; a failure of its question is shown, and the window
// stays.
void TFormWidget::closeEvent(QCloseEvent* e)
{
    e->ignore();
    Dispatch([this] { FForm->Close(); });
}

void TFormWidget::keyPressEvent(QKeyEvent* e)
{
    // Keys no control took do nothing here: no scrolling by arrow or page keys, no Escape.
    e->ignore();
}

namespace backend {

TControlHandlePtr CreateFormHandle(TForm& form)
{
    auto* w = new TFormWidget(&form);
    QObject::connect(qApp, &QApplication::focusChanged, w,
                     [w](QWidget*, QWidget* now) { w->ScrollIntoView(now); });
    return TControlHandlePtr(new TControlHandle(w, &form));
}

TControlHandle* FormClient(const TControlHandle& form)
{
    return static_cast<TFormWidget*>(form.Widget.data())->ClientHandle();
}

void SetFormBounds(TControlHandle& form, const TBounds& bounds)
{
    static_cast<TFormWidget*>(form.Widget.data())->SetOuterBounds(bounds);
}

void FormChildrenChanged(TForm& form)
{
    static_cast<TFormWidget*>(WidgetOf(&form))->SetRange(form.ScrollRange());
    const std::vector<TControl*> order = form.TabList();
    for (std::size_t i = 1; i < order.size(); ++i)
        if (WidgetOf(order[i - 1]) != nullptr && WidgetOf(order[i]) != nullptr)
            QWidget::setTabOrder(WidgetOf(order[i - 1]), WidgetOf(order[i]));
}

void ShowForm(TForm& form)
{
    auto* w = static_cast<TFormWidget*>(WidgetOf(&form));
    const TFrameStyle frame = FrameStyleOf(form);
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (!frame.Border)
        flags = Qt::Window | Qt::FramelessWindowHint;
    else {
        if (frame.Tool)
            flags |= Qt::Tool;
        if (frame.SystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (frame.Minimize)
            flags |= Qt::WindowMinimizeButtonHint;
        if (frame.Maximize)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (w->windowFlags() != flags)
        w->setWindowFlags(flags);
    if (!frame.Sizeable)
        w->setFixedSize(w->size());
    if (form.Position() == TPosition::Designed)
        w->SetOuterBounds(form.BoundsRect());
    w->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

TControl* FocusedControl(const TForm& form)
{
    return ControlOf(WidgetOf(&form)->focusWidget());
}

} // namespace backend
