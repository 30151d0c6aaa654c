#include "kq/ir/base/direct_memory.h"

#include <sys/mman.h>

#include <new>

namespace kq::mem {

void* direct_alloc(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Only advice: a kernel without transparent huge pages serves 4 KiB pages instead.
  (void)madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void direct_free(void* p, std::size_t bytes) noexcept {
  if (p != nullptr) (void)munmap(p, bytes);
}

}  // namespace kq::mem
