// The BMP writer: the frames' one file layout, and writing a file so that it appears whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frames/canvas.h"

namespace osmindel::frames {
namespace {

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string Reason(const std::string& what, const std::string& path) {
  std::string reason = "cannot ";
  reason.append(what).append(" ").append(path).append(": ").append(std::strerror(errno));
  return reason;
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

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A hidden name beside the final one, so that the rename never crosses a file system.
  std::string temp = dir;
  temp.append("/.").append(name).append(".XXXXXX");
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = Reason("create a file in", dir);
    return false;
  }
  auto fail = [&](const std::string& what) {
    error = Reason(what, path);
    close(fd);
    unlink(temp.c_str());
    return false;
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; give it the usual permissions of a written file.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) return fail("set permissions of");
  if (fsync(fd) != 0) return fail("flush");
  if (close(fd) != 0) {
    error = Reason("close", path);
    unlink(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = Reason("rename a temp file to", path);
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here no longer affects what the name holds.
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return true;
}

}  // namespace osmindel::frames
