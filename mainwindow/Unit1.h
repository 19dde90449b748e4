#pragma once
// The main window: the edit area, the three file commands and the two file dialogs.

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

#include <optional>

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

    // Closing asks first when the text has changes.
    bool CloseQuery() override;

private:
    bool SaveChangesQuery();
    bool SaveToCurrentFile();
    bool SaveAs();
    bool MayReplaceCurrentFile(const std::string& fileName);

    // The current file as it was last read or written here; none when it never was.
    std::optional<TFileStamp> FFileStamp;
    // The edit area shows the current file only up to its first NUL byte.
    bool FShownUpToNul = false;
};

extern TForm1* Form1;
