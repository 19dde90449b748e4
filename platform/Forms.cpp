// The portable part of forms and the application: reading a stored layout into a form, the component
// registry, scaling, and the dispatch of a failure to its display.
#include "platform/Forms.h"

#include "platform/Backend_p.h"
#include "platform/Dialogs.h"
#include "platform/LayoutReader.h"
#include "platform/StdCtrls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

namespace {

using TFactory = TComponent* (*)(TComponent* owner);

// The map is built on the first call, so registration and lookup find it ready whichever of them
// runs first.
std::map<std::string, TFactory, std::less<>>& ComponentClasses()
{
    static std::map<std::string, TFactory, std::less<>> classes;
    return classes;
}

// The lambda captures nothing, so it converts to the plain pointer TFactory. try_emplace leaves an
// existing entry alone, so a name registered twice keeps its first factory.
template <class C> void RegisterClass(const char* name)
{
    ComponentClasses().try_emplace(name, [](TComponent* owner) -> TComponent* { return new C(owner); });
}

// Registration is explicit and idempotent: a static initialiser in a library could be dropped by the linker.
void RegisterStandardComponents()
{
    // A static local is initialised once, even when threads arrive together, so later calls pay
    // only for the check.
    static const bool registered = [] {
        RegisterClass<TButton>("TButton");
        RegisterClass<TMemo>("TMemo");
        RegisterClass<TOpenDialog>("TOpenDialog");
        RegisterClass<TSaveDialog>("TSaveDialog");
        return true;
    }();
    (void)registered;
}

// ApplyProperties recognises this prefix, so its wording must stay the same in both places.
[[noreturn]] void LayoutError(int line, const std::string& what)
{
    throw EReadError("Layout line " + std::to_string(line) + ": " + what);
}

// Applies the properties in layout order. A name starting with "On" is bound as an event, the rest
// go to SetProperty; both report an unknown name by returning false, which becomes an error after
// the try block.
void ApplyProperties(TComponent& component, const TLayoutObject& object, const TFormBinding& binding)
{
    for (const auto& p : object.Properties) {
        bool known = false;
        try {
            if (p.Name.starts_with("On")) {
                if (p.Value.Kind != TLayoutValue::TKind::Identifier)
                    LayoutError(p.Line, "event " + p.Name + " must name a handler");
                TNotifyEvent handler = binding.FindHandler(p.Value.Text);
                if (!handler)
                    LayoutError(p.Line, "handler " + p.Value.Text + " not found");
                known = component.SetEvent(p.Name, std::move(handler));
            } else {
                known = component.SetProperty(p.Name, p.Value);
            }
        } catch (const EReadError& e) {
            // The try block also catches the errors raised by LayoutError inside it. Those already
            // carry their line and pass through unchanged; a message from a property setter has
            // none and gets the line of the property.
            if (e.Message().starts_with("Layout line "))
                throw;
            LayoutError(p.Line, e.Message());
        }
        if (!known)
            LayoutError(p.Line, "property " + object.ClassName + "." + p.Name + " does not exist");
    }
}

// Walks the tree depth first. Each component is created with the form as owner, however deep it
// sits, while its parent is the enclosing container. That is why one FindComponent on the form
// detects a duplicate name at another level.
void CreateChildren(TForm& form, TWinControl& parent, const TLayoutObject& object,
                    const TFormBinding& binding)
{
    for (const auto& child : object.Children) {
        auto factory = ComponentClasses().find(child.ClassName);
        if (factory == ComponentClasses().end())
            LayoutError(child.Line, "class " + child.ClassName + " not found");
        // The class, field and name checks come before the factory call, so a rejected object
        // creates no component.
        if (!binding.HasField(child.Name))
            LayoutError(child.Line, "field " + child.Name + " not found");
        if (form.FindComponent(child.Name) != nullptr)
            LayoutError(child.Line, "a component named " + child.Name + " already exists");
        TComponent* component = factory->second(&form);
        component->SetName(child.Name);
        // The store fails when the created class does not fit the field, for example a TButton
        // object named after a field of type TMemo*.
        if (!binding.AssignField(child.Name, *component))
            LayoutError(child.Line, "field " + child.Name + " is not of class " + child.ClassName);
        // A component that is not a TControl gets no parent; the form still owns it.
        auto* control = dynamic_cast<TControl*>(component);
        if (control != nullptr)
            control->SetParent(&parent);
        ApplyProperties(*component, child, binding);
        auto* container = dynamic_cast<TWinControl*>(component);
        // Being no container matters only when the layout nests something inside, so a childless
        // component of such a class is accepted.
        if (!child.Children.empty()) {
            if (container == nullptr)
                LayoutError(child.Line, child.ClassName + " cannot hold other components");
            CreateChildren(form, *container, child, binding);
        }
        // Runs after the children have been built and loaded, so Loaded goes from the innermost
        // components outwards and reaches the form last, in ReadLayoutText.
        component->Loaded();
    }
}

} // namespace

void TForm::ReadLayoutText(std::string_view layout, const TFormBinding& binding)
{
    // Must come before CreateChildren, which looks up the factories by class name.
    RegisterStandardComponents();
    TLayoutObject root = ::ReadLayout(layout);
    // An exact comparison: the case of the class name counts here, unlike that of the layout's
    // keywords.
    if (root.ClassName != ClassName())
        LayoutError(root.Line, "the layout is for " + root.ClassName + ", not " + ClassName());
    SetName(root.Name);
    ApplyProperties(*this, root, binding);
    CreateChildren(*this, *this, root, binding);
    // CreateChildren has made sure that each component has a field; this is the reverse check, so
    // no published pointer is left without its component.
    for (auto field : binding.FieldNames)
        if (FindComponent(field) == nullptr)
            LayoutError(root.Line, "field " + std::string(field) + " has no component in the layout");
    Loaded();
}

void TForm::Loaded()
{
    // Scaling takes two steps. The font goes from the design resolution to that of the screen:
    // height -11 at 96 becomes -17 at 144. Then the controls follow the text height measured with
    // the resulting font: 13 designed and 20 measured moves a Left of 26 to 40.
    if (FScaled) {
        int ppi = backend::ScreenPixelsPerInch();
        if (ppi != FPixelsPerInch) {
            TFont f = Font();
            f.Height = MulDiv(f.Height, ppi, FPixelsPerInch);
            SetFont(f);
        }
        int measured = backend::MeasureTextHeight(Font());
        if (measured != FTextHeight)
            ScaleControls(measured, FTextHeight);
    }
    // Needed in the unscaled case too, so it stands outside the condition.
    ChildrenChanged();
}

TBounds TForm::ScrollRange() const
{
    TBounds range;
    // Width and Height serve as right and bottom edges here: a control at Left 10 with Width 50
    // contributes 60.
    for (const TControl* c : FControls)
        if (c->Visible()) {
            range.Width = std::max(range.Width, c->Left() + c->Width());
            range.Height = std::max(range.Height, c->Top() + c->Height());
        }
    return range;
}

std::vector<TControl*> TWinControl::TabList() const
{
    // Sorts a copy, so FControls keeps its own order. The sort is stable: controls with equal
    // TabOrder stay in the order they have there.
    std::vector<TControl*> list = FControls;
    std::stable_sort(list.begin(), list.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return list;
}

// Applies the ratio m/d to the controls below this one at each level, but not to its own bounds.
void TWinControl::ScaleControls(int m, int d)
{
    for (TControl* c : FControls) {
        c->SetBounds(ScaleBounds(c->BoundsRect(), m, d));
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->ScaleControls(m, d);
    }
}

// Computes n * m / d rounded to nearest, with halves going away from zero: 7 * 3 / 2 gives 11 and
// -7 * 3 / 2 gives -11. A zero divisor yields -1.
int MulDiv(int n, int m, int d)
{
    if (d == 0)
        return -1;
    // The product of two ints can exceed an int, so it is formed in 64 bits.
    long long p = static_cast<long long>(n) * m;
    long long q = d;
    if ((p < 0) != (q < 0))
        return static_cast<int>(-((std::llabs(p) + std::llabs(q) / 2) / std::llabs(q)));
    return static_cast<int>((std::llabs(p) + std::llabs(q) / 2) / std::llabs(q));
}

// Scales the edges and derives the size from them, so controls that touch still touch after
// rounding. At 3/2, Left 1 with Width 1 becomes Left 2 with Width 1, and its neighbour at 2 moves
// to 3. Scaling the width alone would give 2 and an overlap.
TBounds ScaleBounds(const TBounds& b, int m, int d)
{
    TBounds r;
    r.Left = MulDiv(b.Left, m, d);
    r.Top = MulDiv(b.Top, m, d);
    r.Width = MulDiv(b.Left + b.Width, m, d) - r.Left;
    r.Height = MulDiv(b.Top + b.Height, m, d) - r.Top;
    return r;
}

TApplication::~TApplication()
{
    // Done here because the base destructor runs only after the members of TApplication are gone.
    DestroyComponents();
}

// CreateForm calls this after the constructor has returned, so a form that failed to build never
// becomes the main form.
void TApplication::FormCreated(TForm* form)
{
    if (FMainForm == nullptr)
        FMainForm = form;
}

void HandleFailure(const std::exception_ptr& failure) noexcept
{
    // The inner handlers choose the display by type; bad_alloc must precede its base
    // std::exception or it would never be reached. The outer try takes what they do not match and
    // also what the display itself throws, since an exception leaving a noexcept function would
    // end the program. The pointer must not be null.
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const Exception& e) {
            ShowFailure(e);
        } catch (const std::bad_alloc&) {
            ShowFailure(EOutOfMemory("Out of memory"));
        } catch (const std::exception& e) {
            backend::ShowOtherFailure(e.what());
        }
    } catch (...) {
        std::fputs("fayly: a failure could not be shown\n", stderr);
    }
}
