// TForm over a top-level QScrollArea: the stored place and outer size, the client area that scrolls
// when it is too small for the controls, the dialog keys and the first focus.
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

// The controls of a form in tab order that can take the focus now.
std::vector<QWidget*> FocusableControls(const TForm* form)
{
    std::vector<QWidget*> list;
    for (TControl* c : form->TabList()) {
        QWidget* w = WidgetOf(c);
        if (w != nullptr && w->isVisibleTo(w->window()) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
            list.push_back(w);
    }
    return list;
}

} // namespace

void MoveFocusInForm(QWidget* from, bool next)
{
    if (TFormWidget* form = FormWidgetOf(from))
        form->MoveFocus(next);
}

TFormWidget::TFormWidget(TForm* form) : FForm(form)
{
    static const bool accessible = (QAccessible::installFactory(FormAccessible), true);
    (void)accessible;
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* client = new QWidget;
    client->setAutoFillBackground(false);
    setWidget(client);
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
    const std::vector<QWidget*> list = FocusableControls(FForm);
    if (list.empty())
        return;
    QWidget* current = QApplication::focusWidget();
    auto it = std::find(list.begin(), list.end(), current);
    std::size_t index = 0;
    if (it != list.end()) {
        const auto pos = static_cast<std::size_t>(it - list.begin());
        index = next ? (pos + 1) % list.size() : (pos + list.size() - 1) % list.size();
    }
    list[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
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
            Dispatch([this] { MoveFocus(true); });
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

void TFormWidget::closeEvent(QCloseEvent* e)
{
    e->accept();
    Dispatch([this] { FForm->Close(); });
}

void TFormWidget::keyPressEvent(QKeyEvent* e)
{
    // Keys no control took do nothing here: no scrolling by arrow or page keys, no Escape.
    e->ignore();
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* w = new TFormWidget(this);
    SetHandle(std::make_unique<TControlHandle>(w));
    FClient = std::make_unique<TControlHandle>(w->Client());
    TForm::ApplyFont();
    QObject::connect(qApp, &QApplication::focusChanged, w,
                     [w](QWidget*, QWidget* now) { w->ScrollIntoView(now); });
}

TForm::~TForm()
{
    DestroyComponents();
}

TControlHandle* TForm::ClientHandle() const
{
    return FClient.get();
}

void TForm::SetCaption(std::string caption)
{
    FCaption = std::move(caption);
    WidgetOf(this)->setWindowTitle(FromUtf8(FCaption));
}

void TForm::SetBounds(const TBounds& bounds)
{
    StoreBounds(bounds);
    static_cast<TFormWidget*>(WidgetOf(this))->SetOuterBounds(bounds);
}

// The colour is the client area's: the viewport behind the controls.
void TForm::SetColor(TColor color)
{
    FColor = color;
    QWidget* viewport = static_cast<TFormWidget*>(WidgetOf(this))->viewport();
    QPalette p = viewport->palette();
    p.setColor(viewport->backgroundRole(), ToQColor(color));
    viewport->setPalette(p);
}

void TForm::ApplyFont()
{
    WidgetOf(this)->setFont(ToQFont(FFont));
}

void TForm::ChildrenChanged()
{
    auto* w = static_cast<TFormWidget*>(WidgetOf(this));
    w->SetRange(ScrollRange());
    const std::vector<TControl*> order = TabList();
    for (std::size_t i = 1; i < order.size(); ++i)
        if (WidgetOf(order[i - 1]) != nullptr && WidgetOf(order[i]) != nullptr)
            QWidget::setTabOrder(WidgetOf(order[i - 1]), WidgetOf(order[i]));
}

void TForm::Show()
{
    auto* w = static_cast<TFormWidget*>(WidgetOf(this));
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    const bool sizeable = FBorderStyle == TBorderStyle::Sizeable || FBorderStyle == TBorderStyle::SizeToolWin;
    if (FBorderStyle == TBorderStyle::None)
        flags = Qt::Window | Qt::FramelessWindowHint;
    else {
        if (FBorderStyle == TBorderStyle::ToolWindow || FBorderStyle == TBorderStyle::SizeToolWin)
            flags |= Qt::Tool;
        if (FBorderIcons.SystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (FBorderIcons.Minimize && FBorderStyle != TBorderStyle::Dialog)
            flags |= Qt::WindowMinimizeButtonHint;
        if (FBorderIcons.Maximize && sizeable)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (w->windowFlags() != flags)
        w->setWindowFlags(flags);
    if (!sizeable)
        w->setFixedSize(w->size());
    if (FPosition == TPosition::Designed)
        w->SetOuterBounds(BoundsRect());
    w->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

void TForm::Close()
{
    if (QWidget* w = WidgetOf(this))
        w->hide();
    if (Application->MainForm() == this)
        Application->Terminate();
}

TControl* TForm::ActiveControl() const
{
    QWidget* focus = WidgetOf(this)->focusWidget();
    for (TControl* c : FControls)
        if (WidgetOf(c) == focus)
            return c;
    return nullptr;
}
