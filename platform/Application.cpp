// TApplication: the main form, the run, the title, the global Application; the one net that catches a
// failure of an event and shows it, over the native calls of platform/Backend_p.h.
#include "platform/Backend_p.h"
#include "platform/Forms.h"

#include <cstdio>
#include <cstdlib>
#include <new>

TApplication::TApplication() : TComponent(nullptr)
{
    FTitle = backend::StartApplication(*this, TitleFromExeName(backend::ExecutablePath()));
}

TApplication::~TApplication()
{
    DestroyComponents();
}

void TApplication::FormCreated(TForm* form)
{
    if (FMainForm == nullptr)
        FMainForm = form;
}

void TApplication::StartupFailure(const Exception& e)
{
    backend::ShowStartupFailure(StartupFailureText(e, backend::ExecutablePath()));
    std::fflush(nullptr);
    std::_Exit(1);
}

// The forms go when the loop ends, while the system's application object still stands.
void TApplication::Run()
{
    if (FMainForm != nullptr && !FTerminated)
        backend::RunLoop(*FMainForm);
    DestroyComponents();
    FMainForm = nullptr;
    backend::EndRun();
}

void TApplication::Terminate()
{
    FTerminated = true;
    backend::QuitLoop();
}

void TApplication::ProcessMessages()
{
    if (!backend::ProcessMessages())
        FTerminated = true;
}

TApplication* TApplicationRef::operator->() const
{
    // Lives to the end of the process: the forms it owns are released when Run ends.
    static auto* application = new TApplication;
    return application;
}

const TApplicationRef Application;

TBusyCursor::TBusyCursor()
{
    backend::BeginBusy();
}

TBusyCursor::~TBusyCursor()
{
    backend::EndBusy();
}

void ShowFailure(const Exception& E)
{
    backend::ReleaseMouse();
    backend::ShowFailureBox(FailureText(E.Message()));
}

void HandleFailure(const std::exception_ptr& failure) noexcept
{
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
