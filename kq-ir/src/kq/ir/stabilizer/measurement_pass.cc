#include "kq/ir/stabilizer/measurement_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/stabilizer/stabilizer_tableau.h"

namespace kq::stabilizer {
namespace {

// The copy: row i holds its X words, Z words and dependency-mask words back to back, since
// the pass multiplies whole rows; the fixed sign bits sit beside them.
class RowTableau {
 public:
  explicit RowTableau(const StabilizerTableau& t)
      : n_(t.n()), w_(t.words()), m_(std::max<std::size_t>(1, w_)), stride_(2 * w_ + m_),
        data_(2 * n_ * stride_, 0), fixed_(2 * n_, 0) {
    // Transposed once from the word-major planes.
    for (std::size_t i = 0; i < 2 * n_; ++i) {
      std::uint64_t* row = data_.data() + i * stride_;
      for (std::size_t w = 0; w < w_; ++w) {
        row[w] = t.x_word(i, w);
        row[w_ + w] = t.z_word(i, w);
      }
      fixed_[i] = static_cast<std::uint8_t>(t.sign(i) & 1);
    }
  }

  std::uint64_t* x(std::size_t i) { return data_.data() + i * stride_; }
  std::uint64_t* z(std::size_t i) { return x(i) + w_; }
  std::uint64_t* mask(std::size_t i) { return x(i) + 2 * w_; }
  bool x_bit(std::size_t i, std::size_t q) { return (x(i)[q / 64] >> (q % 64)) & 1; }

  /// Row j becomes row p times row j, its sign tracked as fixed bit and mask. With
  /// Hermitian rows written i^h X^x Z^z (h = |x AND z|), P_p P_j = i^e P_new where
  /// e = h_p + h_j - h_new + 2 |z_p AND x_j| (moving Z^z_p past X^x_j): the product-phase
  /// table's exponent, with a few population counts per word.
  void multiply_into(std::size_t j, std::size_t p) {
    std::uint64_t* xj = x(j);
    std::uint64_t* zj = z(j);
    const std::uint64_t* xp = x(p);
    const std::uint64_t* zp = z(p);
    int e = 0;
    for (std::size_t w = 0; w < w_; ++w) {
      const std::uint64_t nx = xj[w] ^ xp[w], nz = zj[w] ^ zp[w];
      e += std::popcount(xp[w] & zp[w]) + std::popcount(xj[w] & zj[w]) + 2 * std::popcount(zp[w] & xj[w]) -
           std::popcount(nx & nz);
      xj[w] = nx;
      zj[w] = nz;
    }
    fixed_[j] ^= fixed_[p] ^ static_cast<std::uint8_t>((e >> 1) & 1);
    std::uint64_t* mj = mask(j);
    const std::uint64_t* mp = mask(p);
    for (std::size_t k = 0; k < m_; ++k) mj[k] ^= mp[k];
  }

  void copy_row(std::size_t dst, std::size_t src) {
    std::memcpy(x(dst), x(src), stride_ * sizeof(std::uint64_t));
    fixed_[dst] = fixed_[src];
  }

  void set_z_row(std::size_t i, std::size_t q, std::size_t k) {
    std::fill_n(x(i), stride_, 0);
    z(i)[q / 64] = std::uint64_t{1} << (q % 64);
    mask(i)[k / 64] = std::uint64_t{1} << (k % 64);
    fixed_[i] = 0;
  }

  std::uint8_t fixed(std::size_t i) const { return fixed_[i]; }
  std::size_t words() const { return w_; }
  std::size_t mask_words() const { return m_; }

 private:
  std::size_t n_, w_, m_, stride_;
  std::vector<std::uint64_t> data_;
  std::vector<std::uint8_t> fixed_;
};

// The pass itself; inlined whole into each build below.
MeasurementRecords run_pass(const StabilizerTableau& t) {
  const std::size_t n = t.n();
  RowTableau rt(t);
  const std::size_t w = rt.words(), m = rt.mask_words();
  std::vector<std::uint64_t> full_masks(n * m, 0);
  MeasurementRecords out;
  out.records.resize(n);
  std::vector<std::uint64_t> acc_x(w), acc_z(w);
  std::size_t k = 0;
  for (std::size_t g = 0; g < n; ++g) {
    std::size_t p = 2 * n;
    for (std::size_t i = n; i < 2 * n; ++i) {
      if (rt.x_bit(i, g)) {
        p = i;
        break;
      }
    }
    auto& rec = out.records[g];
    if (p < 2 * n) {
      for (std::size_t j = 0; j < 2 * n; ++j) {
        if (j != p && rt.x_bit(j, g)) rt.multiply_into(j, p);
      }
      rt.copy_row(p - n, p);
      rt.set_z_row(p, g, k);
      rec.random = true;
      rec.outcome_index = static_cast<std::uint32_t>(k);
      ++k;
      continue;
    }
    std::fill(acc_x.begin(), acc_x.end(), 0);
    std::fill(acc_z.begin(), acc_z.end(), 0);
    std::uint64_t* mask = full_masks.data() + g * m;
    // The stabilizers taken here commute, so their product does not depend on the order:
    // with rows as i^h X^x Z^z, P_s times the accumulator adds h_s + 2 |z_s AND x_acc|, and
    // the sum telescopes to the final accumulator's -h.
    int e = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (!rt.x_bit(j, g)) continue;
      const std::size_t s = n + j;
      e += 2 * rt.fixed(s);
      const std::uint64_t* sx = rt.x(s);
      const std::uint64_t* sz = rt.z(s);
      for (std::size_t q = 0; q < w; ++q) {
        e += std::popcount(sx[q] & sz[q]) + 2 * std::popcount(sz[q] & acc_x[q]);
        acc_x[q] ^= sx[q];
        acc_z[q] ^= sz[q];
      }
      const std::uint64_t* sm = rt.mask(s);
      for (std::size_t q = 0; q < m; ++q) mask[q] ^= sm[q];
    }
    for (std::size_t q = 0; q < w; ++q) e -= std::popcount(acc_x[q] & acc_z[q]);
    rec.fixed = static_cast<std::uint8_t>((e >> 1) & 1);
  }
  // No mask has a bit at K or above: cut them to ceil(K / 64) words.
  out.random_count = k;
  out.mask_stride = (k + 63) / 64;
  out.masks.assign(n * out.mask_stride, 0);
  for (std::size_t g = 0; g < n; ++g) {
    if (out.records[g].random) continue;
    const std::uint64_t* src = full_masks.data() + g * m;
    std::uint32_t used = 0;
    for (std::size_t q = 0; q < out.mask_stride; ++q) {
      out.masks[g * out.mask_stride + q] = src[q];
      if (src[q]) used = static_cast<std::uint32_t>(q + 1);
    }
    out.records[g].mask_words = used;
  }
  return out;
}

// The row products are population counts: with the processor's own instruction when the
// AVX2 kernels are on (every AVX2 processor has it), a bit-twiddling sequence otherwise,
// also under KQ_NO_SIMD=1.
__attribute__((target("avx2,popcnt"), flatten)) MeasurementRecords run_pass_popcnt(const StabilizerTableau& t) {
  return run_pass(t);
}

}  // namespace

MeasurementRecords measure_all(const StabilizerTableau& t) {
  return simd_enabled() ? run_pass_popcnt(t) : run_pass(t);
}

}  // namespace kq::stabilizer
