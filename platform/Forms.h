#pragma once
// Forms built from their stored layout, the application object with its event loop, and the one place
// where failures are shown.
//
//   TPublished<F>    what a form class publishes to its layout: component fields and event handlers
//   TForm            a top-level window; ReadLayout builds its components from the stored layout
//   TApplication     the event loop, the main form, the title; the global Application
//   ShowFailure      the failure display, called by the event dispatch

#include "platform/Controls.h"
#include "platform/SysUtils.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

class TForm;

// One published component field: its name, and how to store a created component into it. The store
// checks the component's class, so a layout that names the wrong class fails when the form is built.
template <class F> struct TPublishedField {
    std::string_view Name;
    bool (*Assign)(F& form, TComponent& component);
};
template <class F> struct TPublishedHandler {
    std::string_view Name;
    void (F::*Method)(TObject* Sender);
};
template <class F> struct TPublished {
    std::span<const TPublishedField<F>> Fields;
    std::span<const TPublishedHandler<F>> Handlers;
};

// Field<&TForm1::Memo1>("Memo1"): the published field Memo1 of type TMemo*.
template <auto Member> constexpr auto Field(std::string_view name)
{
    return []<class F, class C>(C* F::*, std::string_view n) {
        return TPublishedField<F>{n, [](F& form, TComponent& component) {
                                      auto* typed = dynamic_cast<C*>(&component);
                                      if (typed == nullptr)
                                          return false;
                                      form.*Member = typed;
                                      return true;
                                  }};
    }(Member, name);
}

enum class TBorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };
enum class TPosition { Designed, Default, ScreenCenter, DesktopCenter, MainFormCenter };
struct TBorderIcons {
    bool SystemMenu = true, Minimize = true, Maximize = true, Help = false;
};

// What the layout reader needs of a form class, with the form's type erased.
struct TFormBinding {
    std::function<bool(std::string_view field, TComponent& component)>
        AssignField;                                                   // throws on class mismatch
    std::function<TNotifyEvent(std::string_view handler)> FindHandler; // empty when there is none
    std::function<bool(std::string_view field)> HasField;
    std::vector<std::string_view> FieldNames;
};

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    const std::string& Caption() const { return FCaption; } // UTF-8
    void SetCaption(std::string caption);
    void SetBounds(const TBounds& bounds) override;
    void Show();
    // Closes the form once CloseQuery allows it: the window is hidden, and closing the main form ends the
    // application. The close box, Alt+F4 and the system menu come here. A failure of CloseQuery unwinds to
    // the event's dispatch and leaves the form open.
    void Close();
    // Whether the form may close now; a form that would lose something asks here.
    virtual bool CloseQuery() { return true; }
    TControl* ActiveControl() const;

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    TPosition Position() const { return FPosition; }
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    bool AutoScroll() const { return FAutoScroll; }
    bool Scaled() const { return FScaled; }
    int PixelsPerInch() const { return FPixelsPerInch; }
    int TextHeight() const { return FTextHeight; }
    // The scroll range of the client area: the largest right and bottom edge of the visible controls.
    TBounds ScrollRange() const;

    bool SetProperty(std::string_view name, const TLayoutValue& value) override;
    void Loaded() override;

protected:
    // Builds this form from its stored layout: the root object's properties go to the form, each child
    // object becomes a component of the registered class, stored into the published field of its name,
    // its events bound to the published handlers. Anything unknown throws EReadError.
    template <class F> void ReadLayout(std::string_view layout, const TPublished<F>& published)
    {
        auto& self = static_cast<F&>(*this);
        TFormBinding binding;
        binding.AssignField = [&self, published](std::string_view name, TComponent& c) {
            for (const auto& f : published.Fields)
                if (f.Name == name)
                    return f.Assign(self, c);
            return false;
        };
        binding.HasField = [published](std::string_view name) {
            for (const auto& f : published.Fields)
                if (f.Name == name)
                    return true;
            return false;
        };
        binding.FindHandler = [&self, published](std::string_view name) -> TNotifyEvent {
            for (const auto& h : published.Handlers)
                if (h.Name == name)
                    return [&self, m = h.Method](TObject* sender) { (self.*m)(sender); };
            return {};
        };
        for (const auto& f : published.Fields)
            binding.FieldNames.push_back(f.Name);
        ReadLayoutText(layout, binding);
    }

    TControlHandle* ClientHandle() const override;
    void ChildrenChanged() override;

private:
    void ReadLayoutText(std::string_view layout, const TFormBinding& binding);

    std::string FCaption;
    TBorderStyle FBorderStyle = TBorderStyle::Sizeable;
    TPosition FPosition = TPosition::Default;
    TBorderIcons FBorderIcons;
    bool FAutoScroll = true;
    bool FScaled = true;
    int FPixelsPerInch = 96;
    int FTextHeight = 13;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    void Initialize() {}
    // Creates a form owned by the application; the first one becomes the main form. A failure leaves
    // reference empty and ends the program through the last-resort display, exit code 1.
    template <class F> void CreateForm(F*& reference)
    {
        reference = nullptr;
        try {
            auto* form = new F(this);
            reference = form;
            FormCreated(form);
        } catch (const Exception& e) {
            StartupFailure(e);
        }
    }
    // Shows the main form and turns the event loop until the application is told to terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Handles the events waiting now, then returns.
    void ProcessMessages();

    TForm* MainForm() const { return FMainForm; }
    // From the executable's file name (see TitleFromExeName), at most 255 bytes.
    const std::string& Title() const { return FTitle; }

private:
    void FormCreated(TForm* form);
    [[noreturn]] void StartupFailure(const Exception& e);

    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    std::string FTitle;
};

// Held for the time of a long command: the application's windows are painted first, so none still shows a
// dialog just closed over it, and the pointer over them is the busy cursor until it goes. Nothing else runs
// meanwhile: no input is handled, so no second command can start.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The global application object, made on first use.
struct TApplicationRef {
    TApplication* operator->() const;
    TApplication& operator*() const { return *operator->(); }
};
extern const TApplicationRef Application;

// Shows a failure of an event: releases the mouse capture, then a modal stop box with the message (a
// full stop added by FailureText) captioned with the application title. Focus and activation return to
// where they were.
void ShowFailure(const Exception& E);

// The message as shown: "." appended when its last character, by its first byte as an unsigned value,
// compares greater than ".".
std::string FailureText(std::string_view message);
// The title rule: the file name without directory, cut at its first ".", the first character in upper
// case and every one after it in lower case ("EDITOR.EXE" gives "Editor", "fayly" gives "Fayly").
std::string TitleFromExeName(std::string_view exePath);
// The two lines of the last-resort display for a failure that ends the program.
std::string StartupFailureText(const Exception& e, std::string_view exePath);
