// A program whose form names a class that does not exist: creating it fails at start-up, which shows the
// last-resort box and ends the process with exit code 1.
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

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

int main()
{
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
