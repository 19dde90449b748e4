#pragma once
// The main window: the edit area, the three file commands and the two file dialogs.

#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

class TForm1 : public TForm {
public:
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    TMemo* Memo1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    void Button1Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button2Click(TObject* Sender);

    explicit TForm1(TComponent* Owner);
    const char* ClassName() const override { return "TForm1"; }
    static const TPublished<TForm1>& Published();
};

extern TForm1* Form1;
