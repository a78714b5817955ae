// A fresh directory of the test's own under the system's temporary directory, removed with
// everything in it when the object goes: concurrent runs of a suite never share files.
#ifndef QUELL_TESTS_SUPPORT_TEMP_DIR_H
#define QUELL_TESTS_SUPPORT_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quelltest {

class TempDir {
public:
    // `prefix` names the directory's owner, for whoever finds it left behind.
    explicit TempDir(const std::string& prefix = "quell-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            dir_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // False when the directory could not be made.
    bool made() const { return !dir_.empty(); }
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

} // namespace quelltest

#endif
