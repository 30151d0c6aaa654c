#pragma once
// Test-only helper: the message a call stops with, so a test can compare it in one line.
#include <string>

#include "kq/ir/base/failure.h"

namespace kq::test {

/// Runs `f` and returns the message of the InternalFailure it throws, or "<no stop>" when
/// it returns normally (a text no stop message equals, so the comparison fails).
template <typename F>
std::string stop_message(F&& f) {
  try {
    f();
  } catch (const InternalFailure& e) {
    return e.message();
  }
  return "<no stop>";
}

}  // namespace kq::test
