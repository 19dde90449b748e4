#pragma once
// The program's own reasons in failure messages, as a user reads them (the system's code page here is
// UTF-8, which holds the Russian texts).
#include <filesystem>
#include <string>

namespace testsupport {

inline constexpr const char* InUseText = "Файл занят другой программой";
inline constexpr const char* NotRegularText = "Это не обычный файл, а канал, сокет или устройство";
inline constexpr const char* ChangedWhileReadText = "Файл изменился, пока его читали";
inline constexpr const char* ReplacedText =
    "Другая программа заменила, переименовала или удалила файл, пока он сохранялся. Текст не сохранён, "
    "сохраните его ещё раз";
inline constexpr const char* CreatedText =
    "Другая программа создала файл с этим именем, пока он сохранялся. Текст не сохранён";

// The refusal of a save while a backup copy that differs from the file lies beside it.
inline std::string BackupLeftMessage(const std::filesystem::path& file, const std::filesystem::path& backup)
{
    return "Cannot create file \"" + file.string() + "\". Рядом с ним лежит \"" + backup.string() +
           "\": копия его прежнего текста, которую оставило прерванное сохранение, и в ней не то, что в "
           "файле. Если файл цел, удалите копию; если нет, откройте копию и сохраните её текст под именем "
           "файла";
}

} // namespace testsupport
