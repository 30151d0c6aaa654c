/*
 * Formats and writes the diagnostics of one truncated SVD. report_svd prints two lines to standard
 * error. When the discarded fraction is large, it also writes a metadata text file and two binary
 * matrix files, each named by the report's sequence number. Two process-wide atomic counters are
 * shared: g_seq numbers every report, and g_dumps counts dump attempts against kMaxDumps. exp_text
 * and shortest_text produce the number text and pass exponent forms through tidy_exponent.
 */
#include "kq/ir/mps/svd_diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "kq/ir/mps/two_site_update.h"

namespace kq::mps {
namespace {

using Index = Eigen::Index;

// Cap on dump file sets per process; the two stderr lines are not limited by it.
constexpr std::uint64_t kMaxDumps = 64;

std::atomic<std::uint64_t> g_seq{0};
std::atomic<std::uint64_t> g_dumps{0};

// One write per text, so that a line is never split by another thread's line.
void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // A write interrupted by a signal is retried; any other error or a zero-byte write drops the
    // rest of the text.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Created or replaced whole; a symbolic link in the working directory is not followed.
void write_file(const std::string& name, const std::string& bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, bytes);
  ::close(fd);
}

void put_double(std::string& out, double x) {
  // The binary files hold native little-endian IEEE doubles; building on a big-endian host fails
  // here instead of writing swapped bytes.
  static_assert(std::endian::native == std::endian::little);
  char b[8];
  std::memcpy(b, &x, 8);
  out.append(b, 8);
}

std::string float_list(const std::vector<double>& xs) {
  std::string out = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) out += (i ? ", " : "") + shortest_text(xs[i]);
  return out + "]";
}

std::string index_list(std::span<const Index> xs) {
  std::string out = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", xs[i]);
  return out + "]";
}

const char* flag(bool b) { return b ? "true" : "false"; }

// Drops the sign of a positive exponent and its leading zeros ("e-05" -> "e-5").
std::string tidy_exponent(std::string text) {
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string exp = text.substr(e + 1);
  bool negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.erase(0, 1);
  }
  // Keeps at least one digit: "05" skips one zero and gives "5", while "00" has no non-zero digit,
  // so min(npos, 1) erases one and leaves "0".
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return mantissa + "e" + (negative ? "-" : "") + exp;
}

}  // namespace

std::string exp_text(double x, int digits) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return tidy_exponent(fmt::format("{:.{}e}", x, digits));
}

std::string shortest_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[64];
  const double a = std::fabs(x);
  // Zero and moduli in [1e-4, 1e16) take positional form: 0.00012 stays positional, 5e-5 becomes
  // "5e-5".
  if (a != 0.0 && (a < 1e-4 || a >= 1e16)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    return tidy_exponent(std::string(buf, r.ptr));
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string text(buf, r.ptr);
  // to_chars gives "1" for 1.0, so whole values get ".0" appended.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void report_svd(const SvdReport& r) {
  const std::uint64_t seq = g_seq.fetch_add(1);
  const Index rows = r.theta.rows(), cols = r.theta.cols(), rank = r.sigma.size();
  const Index k = static_cast<Index>(r.sel.size());
  const std::vector<Index> order = sort_by_decreasing_modulus(r.sigma);
  // smax is the largest modulus; scut is the modulus of the first value not selected (rank k in
  // decreasing order), or 0 when every value was kept.
  const double smax = rank > 0 ? std::abs(r.sigma[order[0]]) : 0.0;
  const double scut = k < rank ? std::abs(r.sigma[order[k]]) : 0.0;

  Matrix unfolded(k, cols);
  // right stacks two k x dr blocks (rows s*k+i); placing block s at columns s*dr rebuilds the k x
  // 2*dr factor, e.g. k=3, dr=4 puts rows 3..5 into columns 4..7.
  for (Index s = 0; s < 2; ++s) unfolded.middleCols(s * r.dr, r.dr) = r.right.middleRows(s * k, k);
  const double err = (r.left * unfolded - r.theta).squaredNorm();
  // Relative Frobenius reconstruction error; the 1e-300 floor avoids dividing by zero for a zero
  // Theta.
  const double recon = std::sqrt(err / std::max(r.theta.squaredNorm(), 1e-300));
  // Distance of left's Gram matrix from the identity; near zero only when the left columns are
  // orthonormal.
  const double ugram = (r.left.adjoint() * r.left - Matrix::Identity(k, k)).norm();
  write_all(2, fmt::format("[svd-dbg] seq={} M={}x{} k={} smax={} scut={} eps={} recon={} ugram={} guard={}\n", seq,
                           rows, cols, k, exp_text(smax, 3), exp_text(scut, 3), exp_text(r.eps, 3),
                           exp_text(recon, 3), exp_text(ugram, 3), flag(r.guard)));

  const double rep = r.sigma.squaredNorm();
  const Matrix w = r.theta * r.v;
  std::vector<double> measured(static_cast<std::size_t>(rank));
  std::uint64_t n_gt_tau = 0;
  double max_meas = 0.0;
  for (Index j = 0; j < rank; ++j) {
    // Squared norm of Theta * v_j, the weight right vector j really carries, to compare with
    // sigma_j squared in the dump.
    measured[j] = w.col(j).squaredNorm();
    if (std::sqrt(measured[j]) > r.tau) ++n_gt_tau;
    max_meas = std::max(max_meas, measured[j]);
  }
  const double vgram = (r.v.adjoint() * r.v - Matrix::Identity(rank, rank)).norm();
  write_all(2, fmt::format("[svd-dbg2] seq={} total={} rep={} kept={} n_gt_tau={}/{} max_meas={} vgram={}\n", seq,
                           exp_text(r.total, 6), exp_text(rep, 6), exp_text(r.kept, 6), n_gt_tau, rank,
                           exp_text(max_meas, 6), exp_text(vgram, 3)));

  // The negated test also skips a NaN eps.
  if (!(r.eps > 1e-6)) return;
  // The counter keeps rising past the cap, so exactly one call sees dump == kMaxDumps and prints
  // the notice once.
  const std::uint64_t dump = g_dumps.fetch_add(1);
  if (dump >= kMaxDumps) {
    if (dump == kMaxDumps) {
      write_all(2, fmt::format("[svd-dbg] {} dumps written; no further dump files in this process\n", kMaxDumps));
    }
    return;
  }
  std::vector<double> sigma(r.sigma.data(), r.sigma.data() + rank);
  write_file(fmt::format("_svd_dbg_meta_{}.txt", seq),
             fmt::format("nrows={} ncols={} r={} k={} bond_dim={} eps={} total={} rep_total={} kept={} guard={} "
                         "stopped_by_tau={}\nsigma_reported={}\nmeasured_sq={}\nsel={}\n",
                         rows, cols, rank, k, r.bond_dim, exp_text(r.eps, 6), exp_text(r.total, 6), exp_text(rep, 6),
                         exp_text(r.kept, 6), flag(r.guard), flag(r.stopped_by_tau), float_list(sigma),
                         float_list(measured), index_list(r.sel)));
  std::string m;
  // 16 bytes per complex entry: real then imaginary double.
  m.reserve(static_cast<std::size_t>(16 * rows * cols));
  // Theta is written column by column (column-major).
  for (Index j = 0; j < cols; ++j) {
    for (Index i = 0; i < rows; ++i) put_double(m, r.theta(i, j).real()), put_double(m, r.theta(i, j).imag());
  }
  write_file(fmt::format("_svd_dbg_M_{}.bin", seq), m);
  std::string v;
  v.reserve(static_cast<std::size_t>(16 * cols * rank));
  // V is written row by row, only its first rank columns.
  for (Index i = 0; i < r.v.rows(); ++i) {
    for (Index j = 0; j < rank; ++j) put_double(v, r.v(i, j).real()), put_double(v, r.v(i, j).imag());
  }
  write_file(fmt::format("_svd_dbg_V_{}.bin", seq), v);
}

}  // namespace kq::mps
