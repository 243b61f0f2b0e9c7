// The export tool's system calls on Windows (frames/files.h): the Win32 calls themselves,
// so that a failure's reason is the Windows error of the call that failed (the C runtime
// maps a full disk to "Invalid argument").
#include <cwctype>
#include <string>

#include "frames/files.h"
#include "platform/win32/console.h"
#include "platform/win32/file_reasons.h"
#include "platform/win32/windows_api.h"

namespace osmindel::win32 {

namespace {

// A name Windows keeps for a device in every folder, with or without an extension (con,
// NUL.txt, com1), and trailing blanks and dots ignored as Windows ignores them.
bool IsDeviceName(std::wstring name) {
  const std::size_t dot = name.find(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  while (!name.empty() && name.back() == L' ') name.pop_back();
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" || name == L"CONOUT$")
    return true;
  // COM0-9 and LPT0-9, and with the superscript digits 1, 2 and 3.
  const bool port = name.size() == 4 && (name.starts_with(L"COM") || name.starts_with(L"LPT"));
  return port &&
         ((name[3] >= L'0' && name[3] <= L'9') || name[3] == L'\u00b9' || name[3] == L'\u00b2' || name[3] == L'\u00b3');
}

}  // namespace

std::string FileErrorReason(DWORD error, const std::filesystem::path& path) {
  for (const std::filesystem::path& part : path.relative_path()) {
    if (IsDeviceName(part.native())) {
      std::string reason = Utf8(part.native());
      return reason.insert(0, 1, '\'').append("' is a name Windows keeps for a device");
    }
  }
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_DIRECTORY: return "Not a directory";
    case ERROR_DIR_NOT_EMPTY: return "Directory not empty";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    case ERROR_NOT_SAME_DEVICE: return "Invalid cross-device link";
    case ERROR_TOO_MANY_OPEN_FILES: return "Too many open files";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return "Input/output error";
    default: return SystemMessage(error);  // Windows' own words: Linux has none for it
  }
}

}  // namespace osmindel::win32

namespace osmindel::frames {

using win32::FileErrorReason;
using win32::WriteToHandle;

namespace {

bool Failed(const std::filesystem::path& path, std::string& why) {
  why = FileErrorReason(GetLastError(), path);
  return false;
}

bool IsFolder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `dir`, and first its parents where they are missing: GetLastError says why not.
bool MakeFolder(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return true;
  DWORD error = GetLastError();
  if (IsFolder(dir)) return true;  // there already (a drive's root answers "access denied")
  if (error == ERROR_ALREADY_EXISTS) {
    SetLastError(ERROR_DIRECTORY);  // a file of that name, as Linux says it
    return false;
  }
  const std::filesystem::path parent = dir.parent_path();
  const bool has_parent = !parent.empty() && parent != dir && dir != dir.root_path();
  if ((error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) || !has_parent) return false;
  if (!MakeFolder(parent)) return false;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return true;
  error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && IsFolder(dir)) return true;  // made meanwhile by another
  SetLastError(error);
  return false;
}

HANDLE Handle(void* file) { return static_cast<HANDLE>(file); }

}  // namespace

bool MakeFolders(const std::filesystem::path& dir, std::string& why) {
  // "C:\frames\" is the folder "C:\frames".
  const std::filesystem::path folder = dir.has_filename() || dir == dir.root_path() ? dir : dir.parent_path();
  return MakeFolder(folder) || Failed(dir, why);
}

NewFile::~NewFile() {
  if (file_ != nullptr) CloseHandle(Handle(file_));
}

bool NewFile::Create(const std::filesystem::path& path, std::string& why) {
  // Hidden while it exists: a leading dot hides nothing on Windows.
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(path, why);
  file_ = handle;
  return true;
}

bool NewFile::Write(std::span<const std::uint8_t> bytes, std::string& why) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(Handle(file_), bytes.data() + done, chunk, &written, nullptr)) return Failed({}, why);
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);  // a file system that takes no more, without saying why
      return Failed({}, why);
    }
    done += written;
  }
  return true;
}

bool NewFile::FlushToDisk(std::string& why) { return FlushFileBuffers(Handle(file_)) || Failed({}, why); }

bool NewFile::Close(std::string& why) {
  if (file_ == nullptr) return true;
  // Seen under its name from now on, after the rename.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  const bool shown = SetFileInformationByHandle(Handle(file_), FileBasicInfo, &basic, sizeof basic) != 0;
  const DWORD error = GetLastError();
  const bool closed = CloseHandle(Handle(file_)) != 0;
  file_ = nullptr;
  if (!shown) SetLastError(error);
  return (shown && closed) || Failed({}, why);
}

bool Replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) || Failed(to, why);
}

void RemoveFile(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

void FlushFolder(const std::filesystem::path&) {
  // NTFS keeps a rename with the file: MOVEFILE_WRITE_THROUGH has made it durable.
}

bool Print(std::string_view text, bool to_error, std::string& why) {
  return WriteToHandle(GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text) || Failed({}, why);
}

}  // namespace osmindel::frames
