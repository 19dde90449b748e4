#pragma once
// A folder of files for the shared test bodies, written only with the standard library so that both
// builds make it the same way.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace shared {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TScratch {
public:
    TScratch()
    {
        static unsigned made = 0;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            FPath = std::filesystem::temp_directory_path() /
                    ("fayly-shared-" + std::to_string(now) + "-" + std::to_string(made++));
            if (std::filesystem::create_directory(FPath))
                return;
        }
        throw std::runtime_error("no scratch folder in " + FPath.parent_path().string());
    }
    ~TScratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // A name in the folder, as the program's calls take it.
    std::string operator/(std::string_view name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each name in the folder with its bytes, so that a test sees every file changed, made or left behind.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries[entry.path().filename().string()] =
            entry.is_regular_file() ? ReadBytes(entry.path()) : "(other)";
    return entries;
}

} // namespace shared
