#include "kq/ir/base/building_note.h"

#include <cxxabi.h>

#include <exception>
#include <utility>

namespace kq {
namespace {

thread_local BuildingNote* innermost = nullptr;

}  // namespace

BuildingNote* BuildingNote::push(BuildingNote* note) noexcept { return std::exchange(innermost, note); }

BuildingNote::~BuildingNote() { innermost = outer_; }

std::string_view BuildingNote::current() noexcept {
  const BuildingNote* n = innermost;
  return n ? std::string_view(n->text_, n->size_) : std::string_view();
}

void reserve_failure_reporting() noexcept {
  [[maybe_unused]] BuildingNote* volatile probe = innermost;  // this library's thread-local block
  // The exception globals, the unwinder's tables and the exception allocator's first use: one
  // thrown and caught exception touches them all.
  try {
    throw std::exception();
  } catch (const std::exception&) {
  }
  (void)abi::__cxa_get_globals();
}

}  // namespace kq
