#include "mainwindow/Unit1.h"

#include "textfile/TextFile.h"

extern const std::string_view Unit1_form;

TForm1* Form1 = nullptr;

const TPublished<TForm1>& TForm1::Published()
{
    static constexpr TPublishedField<TForm1> fields[] = {
        Field<&TForm1::Button1>("Button1"),         Field<&TForm1::Button2>("Button2"),
        Field<&TForm1::Button3>("Button3"),         Field<&TForm1::Memo1>("Memo1"),
        Field<&TForm1::SaveDialog1>("SaveDialog1"), Field<&TForm1::OpenDialog1>("OpenDialog1")};
    static constexpr TPublishedHandler<TForm1> handlers[] = {{"Button1Click", &TForm1::Button1Click},
                                                             {"Button3Click", &TForm1::Button3Click},
                                                             {"Button2Click", &TForm1::Button2Click}};
    static constexpr TPublished<TForm1> table{fields, handlers};
    return table;
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    ReadLayout(Unit1_form, Published());
}

// Open: the chosen path is the current file name from the moment the dialog is confirmed, also when
// the load then fails.
void TForm1::Button1Click(TObject* /*Sender*/)
{
    if (!OpenDialog1->Execute())
        return;
    LoadTextFile(Memo1, OpenDialog1->FileName());
}

// Save As: the current file name changes only once the text has been written.
void TForm1::Button3Click(TObject* /*Sender*/)
{
    if (!SaveDialog1->Execute())
        return;
    SaveTextFile(Memo1, SaveDialog1->FileName());
    OpenDialog1->SetFileName(SaveDialog1->FileName());
}

// Save: no dialog and no question; an existing file is replaced.
void TForm1::Button2Click(TObject* /*Sender*/)
{
    SaveTextFile(Memo1, OpenDialog1->FileName());
}
