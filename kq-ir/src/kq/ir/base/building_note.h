#pragma once
// What the calling thread is building, for the message of an allocation failure that
// reaches the call boundary ("out of memory building ..."), and the set-up that lets a
// thread report such a failure at all once memory has run out.
#include <cstddef>
#include <exception>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kq {

/// Names, while it lives, what the calling thread is building, e.g. "a circuit from a JSON
/// text of 604000000 bytes". Notes nest; the innermost one is current. The text is kept in
/// the note itself (cut at kCapacity bytes), so making one never allocates.
class BuildingNote {
 public:
  static constexpr std::size_t kCapacity = 192;

  template <typename... Args>
  explicit BuildingNote(fmt::format_string<Args...> f, Args&&... args) noexcept : outer_(push(this)) {
    try {
      size_ = fmt::format_to_n(text_, kCapacity, f, std::forward<Args>(args)...).size;
      if (size_ > kCapacity) size_ = kCapacity;
    } catch (...) {
      size_ = 0;
    }
  }
  ~BuildingNote();
  BuildingNote(const BuildingNote&) = delete;
  BuildingNote& operator=(const BuildingNote&) = delete;

  /// Replaces this note's text.
  template <typename... Args>
  void update(fmt::format_string<Args...> f, Args&&... args) noexcept {
    try {
      size_ = fmt::format_to_n(text_, kCapacity, f, std::forward<Args>(args)...).size;
      if (size_ > kCapacity) size_ = kCapacity;
    } catch (...) {
      size_ = 0;
    }
  }

  /// The text of the calling thread's innermost note; empty when there is none.
  static std::string_view current() noexcept;
  /// The text of the innermost note that an exception unwound on the calling thread since
  /// the last clear_unwound(), for the boundary that catches it; empty when none.
  static std::string_view unwound() noexcept;
  static void clear_unwound() noexcept;

 private:
  static BuildingNote* push(BuildingNote* note) noexcept;

  BuildingNote* outer_;
  int exceptions_ = std::uncaught_exceptions();
  std::size_t size_ = 0;
  char text_[kCapacity];
};

/// Makes the runtime set up now, on the calling thread, what reporting a failure needs later:
/// its exception globals and this library's thread-local block are allocated lazily on first
/// use, and when that first use comes after memory ran out the process ends ("cannot
/// allocate memory for thread-local data"). Call it when a thread starts or first enters.
void reserve_failure_reporting() noexcept;

}  // namespace kq
