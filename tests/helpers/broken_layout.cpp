// A program whose form names a class that does not exist: creating it fails at start-up. It prints
// the text of the box it shows, so a test can check what a person reads there.
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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

int main()
{
    Application->Initialize();
    QTimer::singleShot(0, ReportBox);
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
