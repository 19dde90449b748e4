#pragma once
// Private to the Qt backend: the form's top-level widget.

#include "platform/Forms.h"
#include "platform/qt/Widgets_p.h"

#include <QMargins>
#include <QScrollArea>

class QWidget;

// Moves the focus from a control to the next or previous one in its form's tab order, wrapping around.
void MoveFocusInForm(QWidget* from, bool next);

// A form's window: a scroll area whose content is the client area the controls stand on. The content is
// as large as the controls' largest right and bottom edges, so the window's own scroll bars appear only
// when the client area is smaller than that.
class TFormWidget final : public QScrollArea {
public:
    explicit TFormWidget(TForm* form);

    QWidget* Client() const { return widget(); }
    TControlHandle* ClientHandle() { return &FClient; }
    void SetRange(const TBounds& range);
    // Places the frame, window decoration included, at the outer bounds.
    void SetOuterBounds(const TBounds& bounds);
    void MoveFocus(bool next);
    void ScrollIntoView(QWidget* child);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void FitFrame();
    void UpdateSteps();

    TForm* FForm; // the form deletes this widget before it goes
    TControlHandle FClient;
    TBounds FOuter;
    QMargins FFittedMargins;
    bool FFitting = true;
};
