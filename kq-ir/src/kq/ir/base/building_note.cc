#include "kq/ir/base/building_note.h"

#include <cxxabi.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace kq {
namespace {

thread_local BuildingNote* innermost = nullptr;
// The note an exception unwound: notes are gone by the time the boundary catches it.
thread_local char unwound_text[BuildingNote::kCapacity];
thread_local std::size_t unwound_size = 0;

}  // namespace

BuildingNote* BuildingNote::push(BuildingNote* note) noexcept { return std::exchange(innermost, note); }

BuildingNote::~BuildingNote() {
  innermost = outer_;
  // The innermost note unwound first names the most specific thing.
  if (std::uncaught_exceptions() > exceptions_ && unwound_size == 0) {
    std::copy_n(text_, size_, unwound_text);
    unwound_size = size_;
  }
}

std::string_view BuildingNote::current() noexcept {
  const BuildingNote* n = innermost;
  return n ? std::string_view(n->text_, n->size_) : std::string_view();
}

std::string_view BuildingNote::unwound() noexcept { return {unwound_text, unwound_size}; }

void BuildingNote::clear_unwound() noexcept { unwound_size = 0; }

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
