// A program whose form names a class that does not exist: creating it fails at start-up, which shows the
// last-resort box and ends the process with exit code 1. On Linux it prints the text of the box it shows,
// so a test can check what a person reads there; under Wine the test reads the box itself.
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

#if !defined(_WIN32)
#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#endif

extern const std::string_view broken_layout_form;

class TBrokenForm : public TForm {
public:
    TButton* Button1 = nullptr;
    explicit TBrokenForm(TComponent* owner) : TForm(owner)
    {
        static constexpr TPublishedField<TBrokenForm> fields[] = {Field<&TBrokenForm::Button1>("Button1")};
        static constexpr TPublished<TBrokenForm> published{fields, {}};
        ReadLayout(broken_layout_form, published);
    }
    const char* ClassName() const override { return "TBrokenForm"; }
};

TBrokenForm* Form1 = nullptr;

#if !defined(_WIN32)
static void ReportBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
        QTimer::singleShot(20, ReportBox);
        return;
    }
    std::printf("box up\n%s\n", box->text().toStdString().c_str());
    std::fflush(stdout);
}
#endif

int main()
{
    Application->Initialize();
#if !defined(_WIN32)
    QTimer::singleShot(0, ReportBox);
#endif
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
