// Loading a file into the edit area and saving it back, over the edit area, the file services and the
// line-break rule of the platform.
#include "textfile/TextFile.h"

#include "platform/Files.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace {

// Painting back on and one repaint, however the load ends.
class TRedrawOff {
public:
    explicit TRedrawOff(TMemo* memo) : FMemo(memo) { FMemo->SetRedraw(false); }
    ~TRedrawOff()
    {
        FMemo->SetRedraw(true);
        FMemo->Repaint();
    }
    TRedrawOff(const TRedrawOff&) = delete;
    TRedrawOff& operator=(const TRedrawOff&) = delete;

private:
    TMemo* FMemo;
};

[[noreturn]] void ThrowTooLong()
{
    throw EInvalidOperation("Text exceeds memo capacity");
}

} // namespace

TLoadedFile LoadTextFile(TMemo* memo, std::string_view fileName)
{
    TFileReader file(fileName);
    TLoadedFile loaded{file.Stamp()};
    const TBusyCursor busy;
    TRedrawOff redrawOff(memo);
    // Checked before anything is read, so a huge (or sparse) file never takes its size in memory.
    if (file.Size() > memo->Capacity())
        ThrowTooLong();
    // The least the text can cost, before its bytes are read; its line breaks are counted once they are.
    TMemo::CheckMemoryFor(static_cast<std::size_t>(file.Size()), 0);
    std::string text = file.ReadAll(TMemo::EditRoom(static_cast<std::size_t>(file.Size())));
    loaded.HoldsNul = text.find('\0') != std::string::npos;
    loaded.CutAtNul = loaded.HoldsNul && !TMemo::KeepsNul();
    // Its line breaks counted before they are made CR LF, which may take a copy of the text.
    TMemo::CheckMemoryFor(text.size(), CountLineFeeds(text), text.capacity());
    NormalizeLineBreaksOf(text, TCodePage::System());
    // What the memo takes of it, to tell whether it already shows that.
    const std::string_view taken =
        std::string_view(text).substr(0, loaded.CutAtNul ? text.find('\0') : text.size());
    if (!memo->HasText(taken) && !memo->TakeTextBuf(std::move(text)))
        ThrowTooLong();
    memo->SetModified(false);
    return loaded;
}

TFileStamp SaveTextFile(TMemo* memo, std::string_view fileName)
{
    TSafeSave file(fileName);
    const TBusyCursor busy;
    // A slice at a time: no encoded copy of a big text is held, and the disk starts on it while the rest
    // is encoded.
    memo->ForEachTextSlice([&](std::string_view slice) { file.Write(slice); });
    file.Commit();
    memo->SetModified(false);
    return file.Stamp();
}
