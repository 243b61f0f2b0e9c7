// Which WM_MOUSEMOVE messages to Picture1 are moves of the pointer. Windows also sends one
// for a pointer that has not moved (when the capture changes, around clicks), and passed on
// such a one would stop a running cycle in mouse mode. The Win32 toolkit owns one.
#pragma once

#include <optional>
#include <utility>

namespace osmindel {

class PointerMoves {
 public:
  // Whether a WM_MOUSEMOVE at client pixel (x, y) is a move: it is unless it is at the
  // place of the last one that was. Either way (x, y) is the last place from now on.
  bool IsMove(int x, int y) {
    const bool moved = last_ != std::pair{x, y};
    last_ = {x, y};
    return moved;
  }
  // The pointer has left Picture1: coming back, even to the same place, it has moved.
  void Forget() { last_.reset(); }

 private:
  std::optional<std::pair<int, int>> last_;
};

}  // namespace osmindel
