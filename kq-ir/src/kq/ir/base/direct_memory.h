#pragma once
// Large buffers straight from the kernel. A fresh anonymous mapping arrives zeroed, so a
// state vector needs no fill pass of its own, and asking for huge pages cuts the page faults
// of its first touch by a factor of 512 (2 MiB pages instead of 4 KiB ones).
#include <cstddef>

namespace kq::mem {

/// Buffers of at least this many bytes are mapped directly; smaller ones use the heap.
inline constexpr std::size_t kDirectBytes = std::size_t{4} << 20;

/// A zeroed, page-aligned buffer of `bytes` (at least kDirectBytes) bytes, advised for huge
/// pages; throws std::bad_alloc when the kernel refuses the mapping.
void* direct_alloc(std::size_t bytes);

/// Releases a buffer of direct_alloc given the same byte count.
void direct_free(void* p, std::size_t bytes) noexcept;

}  // namespace kq::mem
