// The bench's one table: each figure beside what it is measured against and its target.
// A target is written once, as limits that both print it and judge the figure. The
// driver and the Wayland figures make rows; the driver prints them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace osmindel::bench {

// One limit of a target: `value` at most `bound`. `text` says it with {} where the bound
// goes ("≤ {} ms", "program ≤ {} % of a core"). A value of NaN was not measured.
struct Limit {
  std::string text;
  double value;
  double bound;
};

struct Row {
  Row(std::string figure_, std::string measured_ = "", std::string beside_ = "-", std::vector<Limit> target_ = {})
      : figure(std::move(figure_)),
        measured(std::move(measured_)),
        beside(std::move(beside_)),
        target(std::move(target_)) {}
  std::string figure, measured, beside;
  std::vector<Limit> target;  // none: a figure shown for what it tells
};

// Met when every limit is, "not measured" when a value is missing, "-" with no target.
std::string Verdict(const std::vector<Limit>& target);

void PrintTable(const std::vector<Row>& rows);

// A number with `decimals` decimals, "n/a" for NaN; the same with " %".
std::string Fixed(double value, int decimals);
std::string Percent(double value);

}  // namespace osmindel::bench
