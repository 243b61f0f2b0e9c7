#include "bench/table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace osmindel::bench {
namespace {

std::string Bound(double bound) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", bound);
  return text;
}

std::string TargetText(const std::vector<Limit>& target) {
  if (target.empty()) return "-";
  std::string text;
  for (const Limit& limit : target) {
    if (!text.empty()) text += "; ";
    const std::size_t at = limit.text.find("{}");
    text += at == std::string::npos ? limit.text
                                    : limit.text.substr(0, at) + Bound(limit.bound) + limit.text.substr(at + 2);
  }
  return text;
}

// Width on screen: the cells hold a few multi-byte signs (µ, ×, ≤).
std::size_t Shown(const std::string& text) {
  std::size_t shown = 0;
  for (const char c : text) shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return shown;
}

}  // namespace

std::string Verdict(const std::vector<Limit>& target) {
  if (target.empty()) return "-";
  bool met = true;
  for (const Limit& limit : target) {
    if (std::isnan(limit.value)) return "not measured";
    met = met && limit.value <= limit.bound;
  }
  return met ? "met" : "MISSED";
}

void PrintTable(const std::vector<Row>& rows) {
  using Cells = std::array<std::string, 5>;
  std::vector<Cells> lines{{"figure", "measured", "beside it (same run)", "target", "result"}};
  for (const Row& row : rows)
    lines.push_back({row.figure, row.measured, row.beside, TargetText(row.target), Verdict(row.target)});
  std::array<std::size_t, 5> width{};
  for (const Cells& cells : lines)
    for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], Shown(cells[i]));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string line = "|";
    for (int i = 0; i < 5; ++i) line += " " + lines[n][i] + std::string(width[i] - Shown(lines[n][i]), ' ') + " |";
    std::printf("%s\n", line.c_str());
    if (n > 0) continue;
    std::string rule = "|";
    for (const std::size_t w : width) rule += std::string(w + 2, '-') + "|";
    std::printf("%s\n", rule.c_str());
  }
}

std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Percent(double value) { return Fixed(value, 3) + " %"; }

}  // namespace osmindel::bench
