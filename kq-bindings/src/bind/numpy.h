#pragma once
// Every NumPy conversion of the module: handing an owned core buffer to NumPy as a 1-D
// (or reshaped 2-D) array without copying, reading array arguments in place, and the
// 2-D float64 array built from rows. The NumPy C API table is fetched on first use.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bind/extract.h"
#include "bind/ref.h"
#include "bind/to_python.h"

namespace kq::bind {

/// Element types that cross the NumPy boundary.
enum class Elem : unsigned char { Complex128, Complex64, Float64, UInt8, UInt64 };

template <class T>
constexpr Elem elem_of() {
  if constexpr (std::is_same_v<T, std::complex<double>>) return Elem::Complex128;
  else if constexpr (std::is_same_v<T, std::complex<float>>) return Elem::Complex64;
  else if constexpr (std::is_same_v<T, double>) return Elem::Float64;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return Elem::UInt8;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return Elem::UInt64;
  else static_assert(sizeof(T) == 0, "no NumPy element type for T");
}

/// Hands `data` (n elements of `elem`) to a new 1-D writeable NumPy array without copying.
/// The array's base object is a BufferOwner that calls release(ctx) when the last array
/// viewing the buffer is gone. Failures are internal failures; `ctx` is released then.
PyObject* hand_off_buffer(void* data, std::size_t n, Elem elem, void* ctx, void (*release)(void*));

/// A read-only rows x cols C-order complex128 array over `data`, which `base` owns: the
/// array holds a new reference to `base` and never frees the buffer. Failures are internal
/// failures.
PyObject* read_only_view_2d(void* data, std::size_t rows, std::size_t cols, PyObject* base);

/// Reshapes a 1-D array (a new reference, consumed) to rows x cols, C order, as a view.
PyObject* reshape_2d(PyObject* array, std::size_t rows, std::size_t cols);

/// A dim x dim complex128 array over the column-major `entries` ((r, c) at r + c * dim),
/// handed over without copying: the transposed view of their C-order reading, so an array
/// in Fortran order indexed as the matrix.
Result<Owned> hand_off_column_major(std::vector<std::complex<double>>&& entries, std::size_t dim);

/// Moves `v` into a 1-D array without copying its elements.
template <class T>
PyObject* hand_off(std::vector<T>&& v) {
  auto* box = new std::vector<T>(std::move(v));
  return hand_off_buffer(box->data(), box->size(), elem_of<T>(), box,
                         [](void* p) { delete static_cast<std::vector<T>*>(p); });
}

/// A body result that leaves as a 1-D NumPy array over the buffer.
template <class T>
struct Array {
  std::vector<T> data;
};

/// A body result that leaves as a rows x cols C-order NumPy array over the buffer.
template <class T>
struct Matrix {
  std::vector<T> data;
  std::size_t rows = 0;
  std::size_t cols = 0;
};

template <class T>
struct ToPython<Array<T>> {
  static PyObject* convert(Array<T>&& a) { return hand_off(std::move(a.data)); }
};
template <class T>
struct ToPython<Matrix<T>> {
  static PyObject* convert(Matrix<T>&& m) {
    const std::size_t rows = m.rows, cols = m.cols;
    return reshape_2d(hand_off(std::move(m.data)), rows, cols);
  }
};

/// A 2-D float64 array made by copying `rows` (NumPy owns it); (0, 0) for no rows.
struct RowLengthMismatch {
  std::size_t row = 0;
  std::size_t length = 0;
  std::size_t expected = 0;
};
std::expected<PyObject*, RowLengthMismatch> rows_to_array(const std::vector<std::vector<double>>& rows);

/// What read_array found out about an array argument.
struct ArrayInfo {
  Ref array;  ///< keeps the array alive for the call
  const void* data = nullptr;
  std::array<std::size_t, 2> shape{};
  std::array<std::ptrdiff_t, 2> strides{};  ///< in bytes
  bool contiguous = false;
};

/// Accepts an ndarray (or subclass) with `ndim` dimensions and a dtype equivalent to
/// `elem`; otherwise TypeError "'{}' object cannot be converted to '{}'".
Result<ArrayInfo> read_array(PyObject* o, Elem elem, int ndim);

/// "The given array is not contiguous" as a ValueError.
std::unexpected<Error> not_contiguous();

/// An array argument of D (1 or 2) dimensions, read in place and never written.
template <class T, int D>
class ArrayArg {
 public:
  explicit ArrayArg(ArrayInfo info) : info_(std::move(info)) {}
  /// Reads the array again once every argument is converted: a callback run by a later
  /// conversion may have resized it (moving its data) or changed its shape or dtype.
  Result<void> refresh() {
    auto info = read_array(info_.array.get(), elem_of<T>(), D);
    if (!info) return std::unexpected(std::move(info.error()));
    info_ = std::move(*info);
    return {};
  }
  std::size_t size() const noexcept {
    std::size_t n = 1;
    for (int d = 0; d < D; ++d) n *= info_.shape[static_cast<std::size_t>(d)];
    return n;
  }
  std::size_t shape(int d) const noexcept { return info_.shape[static_cast<std::size_t>(d)]; }
  std::ptrdiff_t stride_bytes(int d) const noexcept { return info_.strides[static_cast<std::size_t>(d)]; }
  bool contiguous() const noexcept { return info_.contiguous; }
  const void* data() const noexcept { return info_.data; }
  /// The elements in memory order; ValueError unless the array is contiguous. An array whose
  /// data is not aligned for T (a view at a byte offset) is read through an aligned copy,
  /// which lives as long as this argument.
  Result<std::span<const T>> span() const {
    if (!info_.contiguous) return not_contiguous();
    if (reinterpret_cast<std::uintptr_t>(info_.data) % alignof(T) == 0) {
      return std::span<const T>(static_cast<const T*>(info_.data), size());
    }
    aligned_copy_.resize(size());
    std::memcpy(static_cast<void*>(aligned_copy_.data()), info_.data, size() * sizeof(T));
    return std::span<const T>(aligned_copy_);
  }

 private:
  ArrayInfo info_;
  mutable std::vector<T> aligned_copy_;
};

template <class T, int D>
struct Extract<ArrayArg<T, D>> {
  static Result<ArrayArg<T, D>> from(PyObject* o, const Ctx&) {
    static_assert(D == 1 || D == 2);
    auto info = read_array(o, elem_of<T>(), D);
    if (!info) return std::unexpected(std::move(info.error()));
    return ArrayArg<T, D>(std::move(*info));
  }
};

/// Element (r, c) of a 2-D complex128 argument as indexed, read through its strides (so
/// either memory order gives the same matrix) and without assuming the data aligned.
std::complex<double> element_at(const ArrayArg<std::complex<double>, 2>& a, std::size_t r, std::size_t c);

/// Buffers currently held by BufferOwner objects (for leak checks).
std::size_t live_buffer_owners() noexcept;

}  // namespace kq::bind
