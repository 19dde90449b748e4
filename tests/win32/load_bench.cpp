// Where the time of opening a text goes in the Windows build, run by hand under Wine or Windows:
//   load_bench line|lines BYTES FILE
// writes BYTES of one long line (words of eight letters) or of short lines of Russian prose (CR LF) to FILE,
// opens it into the main window's edit area with LoadTextFile, then gives the same text to the edit control
// alone (WM_SETTEXT), and prints both times: what the second leaves of the first is fayly's own.
#include "mainwindow/Unit1.h"
#include "platform/win32/Window_p.h"
#include "textfile/TextFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Milliseconds()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string Text(bool oneLine, std::size_t size)
{
    std::string text;
    if (oneLine) {
        for (std::size_t i = 0; i < size; ++i)
            text += i % 9 == 8 ? ' ' : static_cast<char>('a' + i % 26);
        return text;
    }
    // Windows-1251: "Съешь же ещё этих мягких французских булок, да выпей чаю." and more.
    const std::string line =
        "\xD1\xFA\xE5\xF8\xFC \xE6\xE5 \xE5\xF9\xB8 \xFD\xF2\xE8\xF5 \xEC\xFF\xE3\xEA\xE8\xF5 "
        "\xF4\xF0\xE0\xED\xF6\xF3\xE7\xF1\xEA\xE8\xF5 \xE1\xF3\xEB\xEE\xEA, \xE4\xE0 "
        "\xE2\xFB\xEF\xE5\xE9 \xF7\xE0\xFE. 0123456789\r\n";
    while (text.size() < size)
        text += line;
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: load_bench line|lines BYTES FILE\n", stderr);
        return 2;
    }
    const std::string text = Text(std::string(argv[1]) == "line", std::strtoul(argv[2], nullptr, 10));
    FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
        std::fclose(file) != 0)
        return 1;
    TForm1 form(Application.operator->());
    form.Show();
    Application->ProcessMessages();
    HWND edit = WindowOf(form.Memo1);
    const double start = Milliseconds();
    LoadTextFile(form.Memo1, argv[3]);
    const double loaded = Milliseconds();
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    const double cleared = Milliseconds();
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const double set = Milliseconds();
    std::printf("%s, %zu bytes: LoadTextFile %.0f ms, the edit control's WM_SETTEXT alone %.0f ms\n", argv[1],
                text.size(), loaded - start, set - cleared);
    form.Close();
    return 0;
}
