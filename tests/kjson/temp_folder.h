// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// Creates a uniquely named folder on construction and deletes it with its contents on destruction.
// File places a name inside the folder, and Write makes the parent folders first, so nested names
// work. Copying is disabled because two owners would remove the same folder.
class TTempFolder {
  public:
    TTempFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern must be writable and
        // afterwards holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "kjson-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        FPath = pattern;
    }
    ~TTempFolder() {
        // With an error code, a failed removal doesn't throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }
    // Writes bytes as they are.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path FPath;
};
