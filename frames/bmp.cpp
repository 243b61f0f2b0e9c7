// The BMP writer: the frames' one file layout, and writing a file so that it appears whole.
#include <charconv>
#include <cstring>
#include <filesystem>
#include <random>

#include "frames/canvas.h"
#include "frames/files.h"

namespace osmindel::frames {
namespace {

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// "cannot <what> <path>: <the system's reason>", on one line.
std::string Reason(const std::string& what, const std::filesystem::path& path, const std::string& why) {
  // The name in UTF-8 as it was given: on Windows string() would throw for a character
  // outside the ANSI code page.
  const std::u8string name = path.u8string();
  std::string reason = "cannot ";
  reason.append(what).append(" ").append(name.begin(), name.end()).append(": ");
  return reason.append(why);
}

// A hidden name beside `target`, in the same folder so that the rename never crosses a file
// system, that nothing else is using: random, so that two writers of the same file never
// share one.
std::filesystem::path TempBeside(const std::filesystem::path& target) {
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path dir = target.parent_path();
  for (;;) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, random(), 16).ptr;
    std::filesystem::path name = ".";
    name += target.filename();
    name += ".";
    name += std::string(digits, end);
    name += ".tmp";
    std::filesystem::path temp = dir / name;
    std::error_code ec;
    if (!std::filesystem::exists(temp, ec)) return temp;
  }
}

}  // namespace

BmpFile EncodeBmp(const Canvas& canvas) {
  BmpFile bmp{};  // every field not set below is 0
  std::uint8_t* h = bmp.data();
  h[0] = 'B';
  h[1] = 'M';
  PutLittleEndian(h + 2, kBmpFileSize, 4);
  PutLittleEndian(h + 10, kBmpHeaderSize, 4);
  PutLittleEndian(h + 14, 40, 4);  // size of the info header
  PutLittleEndian(h + 18, kFrameWidth, 4);
  PutLittleEndian(h + 22, kFrameHeight, 4);  // positive: bottom row first
  PutLittleEndian(h + 26, 1, 2);             // planes
  PutLittleEndian(h + 28, 1, 2);             // bits per pixel
  PutLittleEndian(h + 34, kBmpRowBytes * kFrameHeight, 4);
  // Palette: entry 0 black (00 00 00 00, already 0), entry 1 white, blue-green-red-zero.
  PutLittleEndian(h + 58, 0x00FFFFFF, 4);
  std::uint8_t* pixels = h + kBmpHeaderSize;
  for (int y = 0; y < kFrameHeight; ++y)
    std::memcpy(pixels + (kFrameHeight - 1 - y) * kBmpRowBytes, canvas.Row(y), kBmpRowBytes);
  return bmp;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error) {
  const std::filesystem::path temp = TempBeside(path);
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  std::string why;
  NewFile file;
  if (!file.Create(temp, why)) {
    error = Reason("create a file in", dir, why);
    return false;
  }
  auto fail = [&](const std::string& what) {
    error = Reason(what, path, why);
    std::string ignored;
    file.Close(ignored);
    RemoveFile(temp);
    return false;
  };
  if (!file.Write(bytes, why)) return fail("write");
  if (!file.FlushToDisk(why)) return fail("flush");
  if (!file.Close(why)) return fail("close");
  if (!Replace(temp, path, why)) return fail("rename a temp file to");
  FlushFolder(dir);
  return true;
}

}  // namespace osmindel::frames
