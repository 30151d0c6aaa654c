#pragma once
// An owned run of complex doubles whose new elements are left uninitialised: the adjoint
// method fills every buffer it takes before reading it, so zeroing up to 512 MiB first would
// be a wasted pass.
#include <complex>
#include <cstdint>
#include <memory>

namespace kq::adjoint {

class AmpBuffer {
 public:
  AmpBuffer() = default;
  /// `size` uninitialised elements (capacity = size).
  explicit AmpBuffer(std::uint64_t size);

  std::complex<double>* data() { return data_.get(); }
  const std::complex<double>* data() const { return data_.get(); }
  std::uint64_t size() const { return size_; }
  std::uint64_t capacity() const { return capacity_; }

  /// Uses the first `size` elements. Precondition: size <= capacity().
  void set_size(std::uint64_t size);

  /// `size` zeros (first touch in pieces on the pool when `parallel`).
  static AmpBuffer zeros(std::uint64_t size, bool parallel);

 private:
  struct Free {
    void operator()(std::complex<double>* p) const;
  };
  std::unique_ptr<std::complex<double>[], Free> data_;
  std::uint64_t size_ = 0;
  std::uint64_t capacity_ = 0;
};

}  // namespace kq::adjoint
