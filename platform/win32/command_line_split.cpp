#include "platform/win32/command_line_split.h"

namespace osmindel::win32 {

namespace {
bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }
}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> words;
  std::size_t i = 0;
  std::wstring program;
  if (i < line.size() && line[i] == L'"') {
    for (++i; i < line.size() && line[i] != L'"'; ++i) program += line[i];
    if (i < line.size()) ++i;  // the closing quote
  }
  for (; i < line.size() && !Blank(line[i]); ++i) program += line[i];
  words.push_back(program);

  for (;;) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring word;
    bool quoted = false;
    while (i < line.size() && (quoted || !Blank(line[i]))) {
      if (line[i] == L'\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == L'\\') ++backslashes, ++i;
        if (i < line.size() && line[i] == L'"') {
          // 2n backslashes and a quote: n backslashes, and the quote opens or closes;
          // 2n + 1: n backslashes and a literal quote.
          word.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            word += L'"';
            ++i;
          }
        } else {
          word.append(backslashes, L'\\');
        }
      } else if (line[i] == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word += L'"';  // "" inside quotes: a literal quote, still quoted
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace osmindel::win32
