// The portable part of controls: what a control does the same on every backend.
#include "platform/Controls.h"

// A control's font goes on to the children that take their parent's.
void TControl::SetFont(const TFont& font)
{
    FFont = font;
    ApplyFont();
    if (auto* self = dynamic_cast<TWinControl*>(this))
        for (std::size_t i = 0; i < self->ControlCount(); ++i) {
            TControl* child = self->Controls(i);
            if (child->ParentFont())
                child->SetFont(font);
        }
}

// Children that outlive their parent are left without one.
TWinControl::~TWinControl()
{
    for (TControl* c : FControls)
        c->FParent = nullptr;
}
