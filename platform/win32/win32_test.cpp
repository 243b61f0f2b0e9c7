// The Windows layer's plain parts: the words of a command line, the pointer moves that are
// moves, the reasons of failed file calls and the export tool's hidden new files; and what
// the system reads of the shipped programs: version, manifest, headers and icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "frames/files.h"
#include "frames/frames.h"
#include "platform/win32/command_line_split.h"
#include "platform/win32/file_reasons.h"
#include "platform/win32/pointer_moves.h"
#include "platform/win32/windows_api.h"

namespace osmindel::win32 {
namespace {

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
struct SplitRow {
  const char* name;
  std::wstring line;
  std::vector<std::wstring> words;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in a failure instead
// of the struct's bytes.
void PrintTo(const SplitRow& row, std::ostream* out) { *out << row.name; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitCommandLineTest, GivesTheRuntimesWords) { EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words); }

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    ::testing::Values(SplitRow{"ProgramAlone", L"osmindel.exe", {L"osmindel.exe"}},
                      SplitRow{"QuotedProgramKeepsBlanksAndBackslashes",
                               L"\"C:\\Program Files\\Osmindel\\osmindel.exe\" --scale 2",
                               {L"C:\\Program Files\\Osmindel\\osmindel.exe", L"--scale", L"2"}},
                      SplitRow{"BlanksAndTabsBetweenWords", L"a.exe  one\t two   ", {L"a.exe", L"one", L"two"}},
                      SplitRow{"QuotesJoinBlanks", L"a.exe \"one two\" x\"y z\"w", {L"a.exe", L"one two", L"xy zw"}},
                      SplitRow{"EmptyQuotesAreAnEmptyWord", L"a.exe \"\" b", {L"a.exe", L"", L"b"}},
                      SplitRow{
                          "BackslashesAloneAreLiteral", L"a.exe C:\\dir\\ x\\\\y", {L"a.exe", L"C:\\dir\\", L"x\\\\y"}},
                      SplitRow{"EvenBackslashesThenAQuote", L"a.exe \"x\\\\\" y", {L"a.exe", L"x\\", L"y"}},
                      SplitRow{"OddBackslashesThenAQuote", L"a.exe x\\\"y \\\\\\\"z", {L"a.exe", L"x\"y", L"\\\"z"}},
                      SplitRow{"DoubledQuoteInsideQuotes", L"a.exe \"say \"\"hi\"\"\"", {L"a.exe", L"say \"hi\""}},
                      SplitRow{"UnclosedQuoteRunsToTheEnd", L"a.exe \"open end", {L"a.exe", L"open end"}},
                      SplitRow{"NonAsciiPassesThrough", L"a.exe \u00e9t\u00e9", {L"a.exe", L"\u00e9t\u00e9"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MovesRow {
  const char* name;
  std::vector<std::pair<int, int>> messages;  // WM_MOUSEMOVE places; (-1, -1): the pointer left
  std::vector<bool> moves;                    // for each place, whether it is a move
};

void PrintTo(const MovesRow& row, std::ostream* out) { *out << row.name; }

class PointerMovesTest : public ::testing::TestWithParam<MovesRow> {};

TEST_P(PointerMovesTest, OnlyAnotherPlaceIsAMove) {
  PointerMoves moves;
  std::vector<bool> seen;
  for (const auto& [x, y] : GetParam().messages) {
    if (x == -1 && y == -1)
      moves.Forget();
    else
      seen.push_back(moves.IsMove(x, y));
  }
  EXPECT_EQ(seen, GetParam().moves);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PointerMovesTest,
    ::testing::Values(
        MovesRow{"FirstIsAMove", {{120, 140}}, {true}},
        MovesRow{"SamePlaceAgainIsNot", {{120, 140}, {120, 140}, {120, 140}}, {true, false, false}},
        MovesRow{"OnePixelEitherWayIs", {{120, 140}, {121, 140}, {121, 139}}, {true, true, true}},
        MovesRow{"ComparedWithTheLastPlaceOnly", {{5, 5}, {6, 6}, {5, 5}, {5, 5}}, {true, true, true, false}},
        MovesRow{"NegativeWhileCaptured", {{-3, -7}, {-3, -7}, {0, -7}}, {true, false, true}},
        MovesRow{
            "BackToTheSamePlaceAfterLeaving", {{120, 140}, {-1, -1}, {120, 140}, {120, 140}}, {true, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReasonRow {
  const char* name;
  DWORD error;
  const wchar_t* path;
  const char* reason;
};

void PrintTo(const ReasonRow& row, std::ostream* out) { *out << row.name; }

class FileErrorReasonTest : public ::testing::TestWithParam<ReasonRow> {};

TEST_P(FileErrorReasonTest, SaysItAsTheLinuxToolDoes) {
  EXPECT_EQ(FileErrorReason(GetParam().error, GetParam().path), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FileErrorReasonTest,
    ::testing::Values(
        ReasonRow{"DiskFull", ERROR_DISK_FULL, L"F:\\frames\\Image4.bmp", "No space left on device"},
        ReasonRow{"HandleDiskFull", ERROR_HANDLE_DISK_FULL, L"F:\\frames", "No space left on device"},
        ReasonRow{"NoSuchFolder", ERROR_PATH_NOT_FOUND, L"C:\\no\\such", "No such file or directory"},
        ReasonRow{"NoSuchDrive", ERROR_INVALID_DRIVE, L"Q:\\nodrive", "No such file or directory"},
        ReasonRow{"NoSuchShare", ERROR_BAD_NET_NAME, L"\\\\server\\gone\\x", "No such file or directory"},
        ReasonRow{"AccessDenied", ERROR_ACCESS_DENIED, L"C:\\Windows\\x", "Permission denied"},
        ReasonRow{"ReadOnlyMedium", ERROR_WRITE_PROTECT, L"A:\\x", "Read-only file system"},
        ReasonRow{"AFileInTheWay", ERROR_DIRECTORY, L"C:\\file\\sub", "Not a directory"},
        ReasonRow{"TooLong", ERROR_FILENAME_EXCED_RANGE, L"C:\\x", "File name too long"},
        ReasonRow{"DeviceName", ERROR_INVALID_HANDLE, L"C:\\con", "'con' is a name Windows keeps for a device"},
        ReasonRow{"DeviceNameWithAnExtension", ERROR_PATH_NOT_FOUND, L"C:\\a\\NUL.txt\\x",
                  "'NUL.txt' is a name Windows keeps for a device"},
        ReasonRow{"PortWithBlanks", ERROR_ALREADY_EXISTS, L"D:\\com7 ", "'com7 ' is a name Windows keeps for a device"},
        ReasonRow{"PortWithASuperscriptDigit", ERROR_FILE_NOT_FOUND, L"D:\\LPT\u00b2",
                  "'LPT\u00b2' is a name Windows keeps for a device"},
        ReasonRow{"LongerNamesAreNoDevices", ERROR_PATH_NOT_FOUND, L"C:\\console\\com10\\auxiliary",
                  "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The export tool's temp files are hidden while they are written: a leading dot hides
// nothing in Explorer. The name here has none, which Wine would show hidden whatever the
// file's attributes.
TEST(NewFileTest, IsHiddenUntilClosed) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("osmindel-hidden-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "Image1.bmp.tmp";
  std::string why;
  {
    frames::NewFile file;
    ASSERT_TRUE(file.Create(path, why)) << why;
    EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    const std::uint8_t bytes[] = {'B', 'M'};
    ASSERT_TRUE(file.Write(bytes, why)) << why;
    ASSERT_TRUE(file.FlushToDisk(why)) << why;
    ASSERT_TRUE(file.Close(why)) << why;
  }
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(std::filesystem::file_size(path), 2u);
  std::filesystem::remove_all(dir);
}

TEST(FileErrorReasonTest, WithoutLinuxWordsSaysWindowsOwn) {
  const std::string reason = FileErrorReason(ERROR_SHARING_VIOLATION, L"C:\\frames\\Image1.bmp");
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(reason.back(), '.');
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
}

}  // namespace
}  // namespace osmindel::win32

// ---- What Explorer and the loader read of the shipped programs ----------------------

namespace osmindel::win32 {
namespace {

std::wstring Path(const char* utf8) {
  return std::filesystem::path(std::u8string(utf8, utf8 + std::strlen(utf8))).wstring();
}

struct ProgramRow {
  const char* name;
  const char* path;
  const char* manifest_holds;  // a setting of the program's own manifest
};

void PrintTo(const ProgramRow& row, std::ostream* out) { *out << row.name; }

class ProgramFileTest : public ::testing::TestWithParam<ProgramRow> {};

TEST_P(ProgramFileTest, HasItsVersionManifestAndWindows10Headers) {
  const std::wstring path = Path(GetParam().path);
  // The version, as Explorer's Details tab shows it.
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string version = OSMINDEL_TEST_VERSION;
  const int major = std::stoi(version), minor = std::stoi(version.substr(version.find('.') + 1));
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(major << 16 | minor));
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), Path(OSMINDEL_TEST_VERSION));
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductName", reinterpret_cast<void**>(&text),
                             &length));
  EXPECT_EQ(std::wstring(text), L"Osmindel");

  // The manifest, and the headers' system version and remote-session awareness.
  const HMODULE module =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr) << "no manifest";
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  const std::string manifest_text(bytes, SizeofResource(module, manifest));
  EXPECT_NE(manifest_text.find("asInvoker"), std::string::npos);
  EXPECT_NE(manifest_text.find(GetParam().manifest_holds), std::string::npos);
  FreeLibrary(module);

  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.MajorSubsystemVersion, 10);
  EXPECT_TRUE(nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProgramFileTest,
                         ::testing::Values(ProgramRow{"Animation", OSMINDEL_TEST_EXE, "PerMonitorV2"},
                                           ProgramRow{"FrameExport", OSMINDEL_TEST_FRAMES_EXE, "activeCodePage"}),
                         [](const auto& info) { return std::string(info.param.name); });

#pragma pack(push, 2)
// An entry of the icon group as a resource: 14 bytes, ending in the id of an RT_ICON resource
// where an icon file has a 4-byte offset. Without the packing the struct would be padded to 16
// bytes, and the memcpy below would read two bytes beyond each entry.
struct IconDirectoryEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// An icon image's pixels, bottom row first, blue-green-red-alpha: a bitmap's as stored, a
// PNG's as the system decodes it.
std::vector<std::uint32_t> IconPixels(const std::uint8_t* image, DWORD bytes, int size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
  if (bytes >= 8 && std::memcmp(image, "\x89PNG", 4) == 0) {
    const HICON icon = CreateIconFromResourceEx(const_cast<std::uint8_t*>(image), bytes, TRUE, 0x00030000, size, size,
                                                LR_DEFAULTCOLOR);
    if (icon == nullptr) return {};
    ICONINFO info{};
    GetIconInfo(icon, &info);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = size;
    header.biHeight = size;
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::vector<std::uint32_t> mask(pixels.size());
    const HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
                         DIB_RGB_COLORS);
    rows = std::min(rows, GetDIBits(screen, info.hbmMask, 0, size, mask.data(), reinterpret_cast<BITMAPINFO*>(&header),
                                    DIB_RGB_COLORS));
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    // Colours without alpha are drawn through the mask, whose clear bits are opaque.
    if (std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) == 0; })) {
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] |= (mask[i] & 0xFFFFFF) == 0 ? 0xFF000000u : 0;
    }
    return rows == size ? pixels : std::vector<std::uint32_t>{};
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, image, sizeof header);
  if (header.biWidth != size || header.biBitCount != 32) return {};
  std::memcpy(pixels.data(), image + header.biSize, 4 * pixels.size());
  return pixels;
}

TEST(ProgramIconTest, IsDrawnAtEachSizeInBlackAndWhite) {
  const HMODULE module = LoadLibraryExW(Path(OSMINDEL_TEST_EXE).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, group)));
  const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    IconDirectoryEntry entry;
    std::memcpy(&entry, directory + 6 + 14 * i, sizeof entry);
    const int size = entry.width == 0 ? 256 : entry.width;
    sizes.push_back(size);
    const HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_NE(icon, nullptr) << size;
    const auto* image = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, icon)));
    const DWORD bytes = SizeofResource(module, icon);
    // The largest is a PNG, as Windows stores large icons: 1-bit, into a palette.
    const bool png = bytes >= 26 && std::memcmp(image, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) == 0;
    EXPECT_EQ(png, size == 256) << size;
    if (png) {
      EXPECT_EQ(image[24], 1) << "bit depth";
      EXPECT_EQ(image[25], 3) << "colour type: a palette";
      EXPECT_LT(bytes, 10u * 1024);
    }
    const std::vector<std::uint32_t> pixels = IconPixels(image, bytes, size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size) * size) << size << ": not a 32-bit bitmap or a PNG";
    // Sharp: every pixel opaque black or white (a picture scaled to the size would hold
    // greys), black lines on white.
    int black = 0, white = 0;
    for (const std::uint32_t value : pixels) {
      ASSERT_TRUE(value == 0xFF000000u || value == 0xFFFFFFFFu) << size << ": " << std::hex << value;
      (value == 0xFF000000u ? black : white) += 1;
    }
    EXPECT_GT(black, size) << size;
    EXPECT_GT(white, black) << size;
    if (size == 256) {
      // The first frame's drawing (x 6..241, y 13..265) copied 1:1 into the middle.
      const frames::BmpFile frame = frames::DrawFrame(1);
      int wrong = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const int frame_x = 6 + x - 10, frame_y = 13 + y - 1;
          const bool drawn = frame_x >= 6 && frame_x <= 241 && frame_y >= 13 && frame_y <= 265 &&
                             !frames::IsWhite(frame, frame_x, frame_y);
          wrong += drawn != (pixels[static_cast<std::size_t>(size - 1 - y) * size + x] == 0xFF000000u);
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
  FreeLibrary(module);
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
}

}  // namespace
}  // namespace osmindel::win32
