// The export tool's system calls through the C and C++ libraries and POSIX (frames/files.h);
// Windows has its own, platform/win32/files.cpp.
#include "frames/files.h"

#include <fcntl.h>
#include <unistd.h>  // fsync

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace osmindel::frames {
namespace {

bool Failed(std::string& why) {
  why = std::error_code(errno, std::generic_category()).message();
  return false;
}

std::FILE* Stream(void* file) { return static_cast<std::FILE*>(file); }

}  // namespace

bool MakeFolders(const std::filesystem::path& dir, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) why = ec.message();
  return !ec;
}

NewFile::~NewFile() {
  if (file_ != nullptr) std::fclose(Stream(file_));
}

bool NewFile::Create(const std::filesystem::path& path, std::string& why) {
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr || Failed(why);
}

bool NewFile::Write(std::span<const std::uint8_t> bytes, std::string& why) {
  return (std::fwrite(bytes.data(), 1, bytes.size(), Stream(file_)) == bytes.size() &&
          std::fflush(Stream(file_)) == 0) ||
         Failed(why);
}

bool NewFile::FlushToDisk(std::string& why) { return fsync(fileno(Stream(file_))) == 0 || Failed(why); }

bool NewFile::Close(std::string& why) {
  if (file_ == nullptr) return true;
  const int closed = std::fclose(Stream(file_));
  file_ = nullptr;
  return closed == 0 || Failed(why);
}

bool Replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) why = ec.message();
  return !ec;
}

void RemoveFile(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void FlushFolder(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool Print(std::string_view text, bool to_error, std::string& why) {
  std::FILE* stream = to_error ? stderr : stdout;
  return (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) || Failed(why);
}

}  // namespace osmindel::frames
