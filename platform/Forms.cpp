// TForm: reading a stored layout into a form with the component registry, its properties, the scaling
// to the screen, the scroll range, showing and closing, over the native calls of platform/Backend_p.h.
#include "platform/Forms.h"

#include "platform/Backend_p.h"
#include "platform/Dialogs.h"
#include "platform/LayoutReader.h"
#include "platform/Properties_p.h"
#include "platform/StdCtrls.h"

#include <algorithm>
#include <map>

namespace {

using TFactory = TComponent* (*)(TComponent* owner);

// Built on the first call, so registering can't come before the map exists. The transparent
// std::less<> lets a lookup take a string_view without making a std::string.
std::map<std::string, TFactory, std::less<>>& ComponentClasses()
{
    static std::map<std::string, TFactory, std::less<>> classes;
    return classes;
}

// The lambda captures nothing, which is what lets it convert to the plain function pointer
// TFactory. try_emplace keeps the first factory if a name comes twice.
template <class C> void RegisterClass(const char* name)
{
    ComponentClasses().try_emplace(name, [](TComponent* owner) -> TComponent* { return new C(owner); });
}

// Registration is explicit and idempotent: a static initialiser in a library could be dropped by the linker.
void RegisterStandardComponents()
{
    static const bool registered = [] {
        RegisterClass<TButton>("TButton");
        RegisterClass<TMemo>("TMemo");
        RegisterClass<TOpenDialog>("TOpenDialog");
        RegisterClass<TSaveDialog>("TSaveDialog");
        return true;
    }();
    (void)registered;
}

// Being noreturn, it ends the path at each call, so callers go on to use what they have just
// checked with no else branch.
[[noreturn]] void LayoutError(int line, const std::string& what)
{
    throw EReadError("Layout line " + std::to_string(line) + ": " + what);
}

// Sets the properties in layout order, names that start with "On" as events. SetEvent and
// SetProperty return false for a name they don't know; that, like a failure inside them, ends as
// an EReadError that gives the property's line.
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
            // LayoutError calls within the try are caught here too; they already carry a line and
            // pass unchanged, so the prefix is never doubled.
            if (e.Message().starts_with("Layout line "))
                throw;
            LayoutError(p.Line, e.Message());
        }
        if (!known)
            LayoutError(p.Line, "property " + object.ClassName + "." + p.Name + " does not exist");
    }
}

// Works depth first: a component gets its name, field, parent and properties, then its children,
// and last its Loaded call, so inner components are loaded before the one that holds them.
void CreateChildren(TForm& form, TWinControl& parent, const TLayoutObject& object,
                    const TFormBinding& binding)
{
    for (const auto& child : object.Children) {
        auto factory = ComponentClasses().find(child.ClassName);
        if (factory == ComponentClasses().end())
            LayoutError(child.Line, "class " + child.ClassName + " not found");
        if (!binding.HasField(child.Name))
            LayoutError(child.Line, "field " + child.Name + " not found");
        // Components of every depth are owned by the form, so a name must be unique in the whole
        // layout, not just within its parent.
        if (form.FindComponent(child.Name) != nullptr)
            LayoutError(child.Line, "a component named " + child.Name + " already exists");
        // The form is the owner at any depth, while parent is only the visual container; ~TForm
        // therefore destroys nested components too.
        TComponent* component = factory->second(&form);
        component->SetName(child.Name);
        // HasField has already found the name, so false here can only mean that the cast to the
        // field's type failed.
        if (!binding.AssignField(child.Name, *component))
            LayoutError(child.Line, "field " + child.Name + " is not of class " + child.ClassName);
        // A component that is no TControl has no place in a window and gets no parent.
        auto* control = dynamic_cast<TControl*>(component);
        if (control != nullptr)
            control->SetParent(&parent);
        ApplyProperties(*component, child, binding);
        auto* container = dynamic_cast<TWinControl*>(component);
        if (!child.Children.empty()) {
            if (container == nullptr)
                LayoutError(child.Line, child.ClassName + " cannot hold other components");
            CreateChildren(form, *container, child, binding);
        }
        component->Loaded();
    }
}

} // namespace

using TKind = TLayoutValue::TKind;

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner)
{
    SetHandle(backend::CreateFormHandle(*this));
    ApplyFont();
}

// Destroys the components while TForm's members and overrides still exist; left to the base
// destructor, a component calling back into its form would no longer reach them.
TForm::~TForm()
{
    DestroyComponents();
}

TControlHandle* TForm::ClientHandle() const
{
    return backend::FormClient(*Handle());
}

void TForm::SetCaption(std::string caption)
{
    FCaption = std::move(caption);
    // Passes the member, since the parameter has been moved from.
    backend::SetHandleCaption(*Handle(), FCaption);
}

void TForm::SetBounds(const TBounds& bounds)
{
    StoreBounds(bounds);
    backend::SetFormBounds(*Handle(), bounds);
}

void TForm::ChildrenChanged()
{
    backend::FormChildrenChanged(*this);
}

void TForm::Show()
{
    backend::ShowForm(*this);
}

// Closing the main form ends the application.
void TForm::Close()
{
    if (!CloseQuery())
        return;
    // Hidden, not destroyed: the form and its components stay usable and Show can bring it back.
    backend::ShowHandle(*Handle(), false);
    if (Application->MainForm() == this)
        Application->Terminate();
}

// Gives the focused control only if it is in the form's own FControls, else null.
TControl* TForm::ActiveControl() const
{
    TControl* focus = backend::FocusedControl(*this);
    return std::find(FControls.begin(), FControls.end(), focus) != FControls.end() ? focus : nullptr;
}

// Combines border and icons, as either can rule a button out: a Dialog with the default icons
// keeps its system menu but gets neither Minimize nor Maximize, the latter because it isn't
// sizeable.
TFrameStyle FrameStyleOf(const TForm& form)
{
    const TBorderStyle border = form.BorderStyle();
    const TBorderIcons icons = form.BorderIcons();
    TFrameStyle style;
    style.Border = border != TBorderStyle::None;
    style.Sizeable = border == TBorderStyle::Sizeable || border == TBorderStyle::SizeToolWin;
    style.Tool = border == TBorderStyle::ToolWindow || border == TBorderStyle::SizeToolWin;
    style.SystemMenu = icons.SystemMenu;
    style.Minimize = icons.Minimize && border != TBorderStyle::Dialog;
    style.Maximize = icons.Maximize && style.Sizeable;
    return style;
}

// The form's own properties come first and its Loaded last, because scaling needs both the
// layout's resolution and all the controls.
void TForm::ReadLayoutText(std::string_view layout, const TFormBinding& binding)
{
    RegisterStandardComponents();
    // The :: is needed: the member template ReadLayout hides the free function.
    TLayoutObject root = ::ReadLayout(layout);
    if (root.ClassName != ClassName())
        LayoutError(root.Line, "the layout is for " + root.ClassName + ", not " + ClassName());
    SetName(root.Name);
    ApplyProperties(*this, root, binding);
    CreateChildren(*this, *this, root, binding);
    // The reverse of the HasField check: together they match fields and components one to one, so
    // no published field stays unset.
    for (auto field : binding.FieldNames)
        if (FindComponent(field) == nullptr)
            LayoutError(root.Line, "field " + std::string(field) + " has no component in the layout");
    Loaded();
}

// Scales in two steps: the font by resolution, then the controls by the text height measured in
// that new font. A height of -12 designed at 96 becomes -18 at 144; if the text then measures 20
// against a TextHeight of 13, controls scale by 20/13. The design values are kept, so a second
// call would scale again.
void TForm::Loaded()
{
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
    ChildrenChanged();
}

// Hidden controls don't count. Visible ones at Left 10, Width 50 and Left 40, Width 100 give a
// Width of 140.
TBounds TForm::ScrollRange() const
{
    TBounds range;
    for (const TControl* c : FControls)
        if (c->Visible()) {
            range.Width = std::max(range.Width, c->Left() + c->Width());
            range.Height = std::max(range.Height, c->Top() + c->Height());
        }
    return range;
}

bool TForm::SetProperty(std::string_view name, const TLayoutValue& value)
{
    // The position in the list is cast to TBorderStyle, so the order must match the enum:
    // "bsSizeable" is index 2, Sizeable. The same holds for positions and TPosition.
    static constexpr std::array<std::string_view, 6> borderStyles{
        "bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"};
    static constexpr std::array<std::string_view, 5> positions{"poDesigned", "poDefault", "poScreenCenter",
                                                               "poDesktopCenter", "poMainFormCenter"};
    if (name == "Caption")
        SetCaption(AsString(name, value));
    else if (name == "BorderStyle")
        FBorderStyle = static_cast<TBorderStyle>(AsEnum(name, value, borderStyles));
    else if (name == "Position")
        FPosition = static_cast<TPosition>(AsEnum(name, value, positions));
    else if (name == "BorderIcons") {
        if (value.Kind != TKind::Set)
            BadValue(name, "a set");
        // A set names only what is on, so the defaults are cleared first: [biSystemMenu] leaves
        // Minimize and Maximize off.
        FBorderIcons = {false, false, false, false};
        for (const auto& item : value.Items) {
            if (item == "biSystemMenu")
                FBorderIcons.SystemMenu = true;
            else if (item == "biMinimize")
                FBorderIcons.Minimize = true;
            else if (item == "biMaximize")
                FBorderIcons.Maximize = true;
            else if (item == "biHelp")
                FBorderIcons.Help = true;
            else
                BadValue(name, "biSystemMenu, biMinimize, biMaximize or biHelp");
        }
    } else if (name == "AutoScroll")
        FAutoScroll = AsBool(name, value);
    else if (name == "PixelsPerInch") {
        // Loaded divides by this value, and by TextHeight below, hence both must be positive.
        FPixelsPerInch = AsInt(name, value);
        if (FPixelsPerInch <= 0)
            BadValue(name, "a positive resolution");
    } else if (name == "TextHeight") {
        FTextHeight = AsInt(name, value);
        if (FTextHeight <= 0)
            BadValue(name, "a positive height");
    } else if (name == "Scaled")
        FScaled = AsBool(name, value);
    else if (name == "OldCreateOrder")
        AsBool(name, value); // creation order of events: this form has no create or destroy events
    else
        return TWinControl::SetProperty(name, value);
    // True means only that the name was known; an unsuitable value is reported through BadValue.
    return true;
}
