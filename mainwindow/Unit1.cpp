// The main window's commands: Открыть, Сохранить and Сохранить как, and the questions asked before
// typed text or another program's file could be lost.
#include "mainwindow/Unit1.h"

#include "platform/CodePage.h"
#include "textfile/TextFile.h"

#include <array>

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

namespace {

// A name in a question: the full path, as failure messages give it.
std::string Quoted(std::string_view fileName)
{
    return "«" + DisplayName(ExpandFileName(fileName)) + "»";
}

} // namespace

// Open: the chosen path is the current file name from the moment the dialog is confirmed, also when
// the load then fails. Changes to the text are saved or dropped first, as the user says.
void TForm1::Button1Click(TObject* /*Sender*/)
{
    if (!SaveChangesQuery() || !OpenDialog1->Execute())
        return;
    FFileStamp.reset();
    FShownUpToNul = false;
    const TLoadedFile loaded = LoadTextFile(Memo1, OpenDialog1->FileName());
    FFileStamp = loaded.Stamp;
    FShownUpToNul = loaded.CutAtNul;
    static constexpr std::array<TMsgDlgButton, 1> ok{{{mrOk, "ОК"}}};
    // A copy of an older text beside it: the file may be torn. Said now, before any work goes into the
    // text.
    if (const std::string backup = LeftBackup(OpenDialog1->FileName()); !backup.empty())
        MessageDlg(
            "Рядом с файлом " + Quoted(OpenDialog1->FileName()) + " лежит " + Quoted(backup) +
                ": копия его прежнего текста, которую оставило прерванное сохранение, и в ней не то, что "
                "в файле. Если файл цел, удалите копию; если нет, откройте копию и сохраните её текст под "
                "именем файла.",
            TMsgDlgType::mtWarning, ok, mrOk);
    if (!loaded.HoldsNul)
        return;
    // A NUL byte: no plain text in the code page (UTF-16, a binary), said before anybody saves it.
    const std::string what = "Файл " + Quoted(OpenDialog1->FileName()) + " — не простой текст в кодировке " +
                             TCodePage::System().Name() + " (в нём есть нулевые байты): ";
    MessageDlg(what + (loaded.CutAtNul ? "он показан только до первого из них."
                                       : "при сохранении его байты CR и LF станут CR LF."),
               TMsgDlgType::mtWarning, ok, mrOk);
}

// Save As: the current file name changes only once the text has been written.
void TForm1::Button3Click(TObject* /*Sender*/)
{
    SaveAs();
}

// Save: no dialog; an existing file is replaced, unless it is not the one that was read or written here.
void TForm1::Button2Click(TObject* /*Sender*/)
{
    SaveToCurrentFile();
}

bool TForm1::CloseQuery()
{
    return SaveChangesQuery();
}

// Whether the text may go: unchanged, saved as the user said, or dropped as the user said. False when the
// user cancelled, here or in a question of the save; a failed save throws.
bool TForm1::SaveChangesQuery()
{
    if (!Memo1->Modified())
        return true;
    const std::string& current = OpenDialog1->FileName();
    const std::string question =
        current.empty()
            ? "Сохранить набранный текст? Если не сохранить, он пропадёт."
            : "Сохранить изменения в файле " + Quoted(current) + "? Если не сохранить, они пропадут.";
    static constexpr std::array<TMsgDlgButton, 3> buttons{
        {{mrYes, "&Сохранить"}, {mrNo, "&Не сохранять"}, {mrCancel, "Отмена"}}};
    switch (MessageDlg(question, TMsgDlgType::mtWarning, buttons, mrYes)) {
    case mrYes:
        return current.empty() ? SaveAs() : SaveToCurrentFile();
    case mrNo:
        return true;
    default:
        return false;
    }
}

bool TForm1::SaveToCurrentFile()
{
    const std::string fileName = OpenDialog1->FileName();
    if (!MayReplaceCurrentFile(fileName))
        return false;
    FFileStamp = SaveTextFile(Memo1, fileName);
    FShownUpToNul = false;
    return true;
}

bool TForm1::SaveAs()
{
    if (!SaveDialog1->Execute())
        return false;
    const TFileStamp stamp = SaveTextFile(Memo1, SaveDialog1->FileName());
    OpenDialog1->SetFileName(SaveDialog1->FileName());
    FFileStamp = stamp;
    FShownUpToNul = false;
    return true;
}

// The file on disk is replaced without a question only where it is the one last read or written here, as
// it was then, and whole in the edit area; a file that is not there is simply made.
bool TForm1::MayReplaceCurrentFile(const std::string& fileName)
{
    const std::optional<TFileStamp> now = FileStamp(fileName);
    if (!now)
        return true;
    std::string question;
    if (!FFileStamp)
        question = "Файл " + Quoted(fileName) +
                   " не был здесь открыт, и его текста в окне нет. Заменить его текстом из окна?";
    else if (*now != *FFileStamp)
        question = "Файл " + Quoted(fileName) +
                   " изменила другая программа после того, как он был здесь открыт или сохранён. Заменить "
                   "его текстом из окна? Её изменения пропадут.";
    else if (FShownUpToNul)
        question = "Файл " + Quoted(fileName) +
                   " показан только до первого нулевого байта. Заменить его этим обрезанным текстом? Всё, "
                   "что после, пропадёт.";
    else
        return true;
    static constexpr std::array<TMsgDlgButton, 2> buttons{{{mrYes, "&Заменить"}, {mrCancel, "Отмена"}}};
    return MessageDlg(question, TMsgDlgType::mtWarning, buttons, mrCancel) == mrYes;
}
