/*
 * Creates a uniquely named folder under the system temporary directory with mkdtemp, which
 * replaces the six X's. On destruction it deletes the folder and everything in it.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

class TempDirectory {
public:
    TempDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvarin-host-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempDirectory()
    {
        // The error_code overload keeps the destructor from throwing when the removal fails.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
