// One save and nothing else, for the kill table: `fayly_save_driver FOLDER NAME TEXTFILE` saves the bytes
// of TEXTFILE to NAME within FOLDER in two slices, as SaveTextFile writes a slice at a time, and
// prints "saved" or the failure. Two getppid() calls mark where the save begins and ends in a trace.
#include "platform/Files.h"
#include "platform/SysUtils.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4 || chdir(argv[1]) != 0)
        return 2;
    std::ifstream in(argv[3], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string outcome = "saved";
    getppid();
    try {
        TSafeSave save(argv[2]);
        save.Write(std::string_view(text).substr(0, text.size() / 2));
        save.Write(std::string_view(text).substr(text.size() / 2));
        save.Commit();
    } catch (const Exception& e) {
        outcome = std::string(e.ClassName()) + ": " + e.Message();
    }
    getppid();
    std::fputs(outcome.c_str(), stdout);
    return outcome == "saved" ? 0 : 1;
}
