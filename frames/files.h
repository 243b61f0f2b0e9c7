// The system calls the export tool makes: folders made with their parents, a new file
// written, flushed and renamed into place, text to the standard output and error. Each
// failure comes with its reason in words. One implementation per system: frames/files.cpp
// (the C and C++ libraries, POSIX), and on Windows platform/win32/files.cpp, whose reasons
// come from the Windows error of the call that failed. bmp.cpp and the export tool call it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace osmindel::frames {

// Makes `dir` and its missing parents; false, and the reason in `why`, when it cannot.
bool MakeFolders(const std::filesystem::path& dir, std::string& why);

// A new file being written, hidden where the system marks files hidden (elsewhere its
// name, which starts with a dot, hides it). Closed when it goes.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Each: false, and the reason in `why`, when it fails.
  bool Create(const std::filesystem::path& path, std::string& why);
  bool Write(std::span<const std::uint8_t> bytes, std::string& why);
  // Pushes what the file system holds of the file to the disk, so that a crash after the
  // rename cannot leave the name on an empty file.
  bool FlushToDisk(std::string& why);
  // Closes it, no longer hidden; closed already, does nothing.
  bool Close(std::string& why);

 private:
  void* file_ = nullptr;  // the system's: a FILE*, or a Windows HANDLE
};

// Renames `from` to `to`, replacing a file already there.
bool Replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why);
// Removes a file if it is there; nothing is said when it cannot be.
void RemoveFile(const std::filesystem::path& path);
// Makes a finished rename in `dir` durable where the system asks for it (POSIX file systems
// keep the entry apart from the file). A failure here no longer affects what the name holds.
void FlushFolder(const std::filesystem::path& dir);

// Writes UTF-8 `text` to the standard output, or the standard error, as the system shows it.
bool Print(std::string_view text, bool to_error, std::string& why);

}  // namespace osmindel::frames
