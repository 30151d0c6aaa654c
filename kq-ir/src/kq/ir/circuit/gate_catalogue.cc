#include "kq/ir/circuit/gate_catalogue.h"

#include <cmath>

#include "kq/ir/base/failure.h"

namespace kq {

namespace {

using C = Complex;
constexpr double h = kInvSqrt2H;
constexpr double t = kInvSqrt2T;

// Zero signs are part of the tables: -i in Y, Sdg and CY has real part -0.0, the -h of H and
// the -s of Ry have imaginary part -0.0; every other zero of the fixed kinds is +0.0.
constexpr C kMinusI(-0.0, -1.0);

double half_cos(std::span<const double> a) { return std::cos(0.5 * a[0]); }
double half_sin(std::span<const double> a) { return std::sin(0.5 * a[0]); }
C e_minus_half(double th) { return C(std::cos(-0.5 * th), std::sin(-0.5 * th)); }
C e_plus_half(double th) { return C(std::cos(0.5 * th), std::sin(0.5 * th)); }
C e_whole(double al) { return C(std::cos(al), std::sin(al)); }

// Identity rows of side d.
RowList identity_rows(int d) {
  RowList r(d, std::vector<C>(d, C(0.0, 0.0)));
  for (int i = 0; i < d; ++i) r[i][i] = C(1.0, 0.0);
  return r;
}

// Lower-right 2x2 block of a 4x4 controlled gate.
RowList controlled(const RowList& u) {
  RowList r = identity_rows(4);
  r[2][2] = u[0][0];
  r[2][3] = u[0][1];
  r[3][2] = u[1][0];
  r[3][3] = u[1][1];
  return r;
}

// U(theta, phi, lambda); phi + lambda is one double sum.
RowList u_rows(std::span<const double> a) {
  const double c = std::cos(0.5 * a[0]), s = std::sin(0.5 * a[0]);
  const double phi = a[1], lam = a[2];
  const double sum = phi + lam;
  return {{C(c, 0.0), C(-(s * std::cos(lam)), -(s * std::sin(lam)))},
          {C(s * std::cos(phi), s * std::sin(phi)), C(c * std::cos(sum), c * std::sin(sum))}};
}

RowList rx_rows(std::span<const double> a) {
  const double c = half_cos(a), s = half_sin(a);
  return {{C(c, 0.0), C(0.0, -s)}, {C(0.0, -s), C(c, 0.0)}};
}

RowList rz_rows(std::span<const double> a) {
  return {{e_minus_half(a[0]), C(0.0, 0.0)}, {C(0.0, 0.0), e_plus_half(a[0])}};
}

RowList phase_rows(std::span<const double> a) {
  return {{C(1.0, 0.0), C(0.0, 0.0)}, {C(0.0, 0.0), e_whole(a[0])}};
}

RowList diag4(C d0, C d1, C d2, C d3) {
  RowList r = identity_rows(4);
  r[0][0] = d0;
  r[1][1] = d1;
  r[2][2] = d2;
  r[3][3] = d3;
  return r;
}

RowList swapped_identity(int d, int i, int j) {
  RowList r = identity_rows(d);
  r[i][i] = r[j][j] = C(0.0, 0.0);
  r[i][j] = r[j][i] = C(1.0, 0.0);
  return r;
}

constexpr C O(0.0, 0.0), I1(1.0, 0.0), Im(0.0, 1.0);

// The last column holds the names, one entry per NameDialect. The add_gate column is
// narrower than the gate list's on purpose: no "phase" or "toffoli", while "cr1" and
// "cphase" are taken. "input" and "output" are in no column: wire ends spliced into the
// middle of a wire would break the graph's shape. OpenQASM 2 reads qelib1.inc's u2 and u0
// as U and Id (the reader adapts their angles) and rz, rzz, rxx as our kinds (qelib1.inc's
// differ by a global phase). OpenQASM 3 writes stdgates.inc names where they mean our
// matrix, U and Cu through the built-in U; the writer defines the kinds stdgates.inc lacks.
// The tableau's column keeps the exact upper-case names its gate lists have always taken.
constexpr GateInfo kCatalogue[kOpKindCount] = {
    {OpKind::H, "H", "H", "h", 1, 0, true,
     [](std::span<const double>) -> RowList { return {{C(h, 0.0), C(h, 0.0)}, {C(h, 0.0), C(-h, -0.0)}}; },
     {"h", "h", "h", "h", "H"}},
    {OpKind::X, "X", "X", "x", 1, 0, true, [](std::span<const double>) -> RowList { return {{O, I1}, {I1, O}}; },
     {"x", "x", "x", "x", "X"}},
    {OpKind::Y, "Y", "Y", "y", 1, 0, true,
     [](std::span<const double>) -> RowList { return {{O, kMinusI}, {Im, O}}; }, {"y", "y", "y", "y", "Y"}},
    {OpKind::Z, "Z", "Z", "z", 1, 0, true,
     [](std::span<const double>) -> RowList { return {{I1, O}, {O, C(-1.0, 0.0)}}; }, {"z", "z", "z", "z", "Z"}},
    {OpKind::S, "S", "S", "s", 1, 0, true, [](std::span<const double>) -> RowList { return {{I1, O}, {O, Im}}; },
     {"s", "s", "s", "s", "S"}},
    {OpKind::Sdg, "Sdg", "Sdg", "sdg", 1, 0, true,
     [](std::span<const double>) -> RowList { return {{I1, O}, {O, kMinusI}}; },
     {"sdg", "sdg", "sdg", "sdg", "SDG"}},
    {OpKind::T, "T", "T", "t", 1, 0, true,
     [](std::span<const double>) -> RowList { return {{I1, O}, {O, C(t, t)}}; }, {"t", "t", "t", "t", ""}},
    {OpKind::Tdg, "Tdg", "Tdg", "tdg", 1, 0, true,
     [](std::span<const double>) -> RowList { return {{I1, O}, {O, C(t, -t)}}; }, {"tdg", "tdg", "tdg", "tdg", ""}},
    {OpKind::SX, "SX", "SX", "sx", 1, 0, true,
     [](std::span<const double>) -> RowList {
       return {{C(0.5, 0.5), C(0.5, -0.5)}, {C(0.5, -0.5), C(0.5, 0.5)}};
     }, {"sx", "sx", "sx", "sx", "SX"}},
    {OpKind::SXdg, "SXdg", "SXdg", "sxdg", 1, 0, true,
     [](std::span<const double>) -> RowList {
       return {{C(0.5, -0.5), C(0.5, 0.5)}, {C(0.5, 0.5), C(0.5, -0.5)}};
     }, {"sxdg", "sxdg", "sxdg", "inv @ sx", "SXDG"}},
    {OpKind::Id, "Id", "Id", "id", 1, 0, true, [](std::span<const double>) -> RowList { return identity_rows(2); },
     {"id", "id", "id u0", "id", "ID"}},
    {OpKind::Rx, "Rx", "Rx", "rx", 1, 1, true, rx_rows, {"rx", "rx", "rx", "rx", ""}},
    {OpKind::Ry, "Ry", "Ry", "ry", 1, 1, true,
     [](std::span<const double> a) -> RowList {
       const double c = half_cos(a), s = half_sin(a);
       return {{C(c, 0.0), C(-s, -0.0)}, {C(s, 0.0), C(c, 0.0)}};
     }, {"ry", "ry", "ry", "ry", ""}},
    {OpKind::Rz, "Rz", "Rz", "rz", 1, 1, true, rz_rows, {"rz", "rz", "rz", "rz", ""}},
    {OpKind::R1, "R1", "R1", "r1", 1, 1, true, phase_rows, {"r1", "r1", "r1", "p", ""}},
    {OpKind::U, "U", "U", "u", 1, 3, true, u_rows, {"u", "u", "u u3 u2", "U", ""}},
    {OpKind::P, "P", "P", "p", 1, 1, true, phase_rows, {"p", "p phase", "p u1", "p", ""}},
    {OpKind::CNOT, "CNOT", "CNOT", "cx", 2, 0, true,
     [](std::span<const double>) -> RowList { return swapped_identity(4, 2, 3); },
     {"cx cnot", "cx cnot", "cx cnot", "cx", "CX CNOT"}},
    {OpKind::CZ, "CZ", "CZ", "cz", 2, 0, true,
     [](std::span<const double>) -> RowList { return diag4(I1, I1, I1, C(-1.0, 0.0)); },
     {"cz", "cz", "cz", "cz", "CZ"}},
    {OpKind::CY, "CY", "CY", "cy", 2, 0, true,
     [](std::span<const double>) -> RowList { return controlled({{O, kMinusI}, {Im, O}}); },
     {"cy", "cy", "cy", "cy", "CY"}},
    {OpKind::SWAP, "SWAP", "SWAP", "swap", 2, 0, true,
     [](std::span<const double>) -> RowList { return swapped_identity(4, 1, 2); },
     {"swap", "swap", "swap", "swap", "SWAP"}},
    {OpKind::ISWAP, "ISWAP", "iSWAP", "iswap", 2, 0, true,
     [](std::span<const double>) -> RowList {
       RowList r = swapped_identity(4, 1, 2);
       r[1][2] = r[2][1] = Im;
       return r;
     }, {"iswap", "iswap", "iswap", "iswap", ""}},
    {OpKind::ECR, "ECR", "ECR", "ecr", 2, 0, true,
     [](std::span<const double>) -> RowList {
       return {{O, O, C(h, 0.0), C(0.0, h)},
               {O, O, C(0.0, h), C(h, 0.0)},
               {C(h, 0.0), C(0.0, -h), O, O},
               {C(0.0, -h), C(h, 0.0), O, O}};
     }, {"ecr", "ecr", "ecr", "ecr", ""}},
    {OpKind::Rzz, "Rzz", "Rzz", "rzz", 2, 1, true,
     [](std::span<const double> a) -> RowList {
       const C m = e_minus_half(a[0]), p = e_plus_half(a[0]);
       return diag4(m, p, p, m);
     }, {"rzz", "rzz", "rzz", "rzz", ""}},
    {OpKind::Rxx, "Rxx", "Rxx", "rxx", 2, 1, true,
     [](std::span<const double> a) -> RowList {
       const C c(half_cos(a), 0.0), ms(0.0, -half_sin(a));
       return {{c, O, O, ms}, {O, c, ms, O}, {O, ms, c, O}, {ms, O, O, c}};
     }, {"rxx", "rxx", "rxx", "rxx", ""}},
    {OpKind::Ryy, "Ryy", "Ryy", "ryy", 2, 1, true,
     [](std::span<const double> a) -> RowList {
       const double s = half_sin(a);
       const C c(half_cos(a), 0.0), ps(0.0, s), ms(0.0, -s);
       return {{c, O, O, ps}, {O, c, ms, O}, {O, ms, c, O}, {ps, O, O, c}};
     }, {"ryy", "ryy", "ryy", "ryy", ""}},
    {OpKind::CRx, "CRx", "CRx", "crx", 2, 1, true,
     [](std::span<const double> a) -> RowList { return controlled(rx_rows(a)); }, {"crx", "crx", "crx", "crx", ""}},
    {OpKind::CRz, "CRz", "CRz", "crz", 2, 1, true,
     [](std::span<const double> a) -> RowList { return controlled(rz_rows(a)); }, {"crz", "crz", "crz", "crz", ""}},
    {OpKind::CP, "CP", "CP", "cp", 2, 1, true,
     [](std::span<const double> a) -> RowList { return diag4(I1, I1, I1, e_whole(a[0])); },
     {"cp cr1 cphase", "cp", "cp cu1 cr1 cphase", "cp", ""}},
    {OpKind::Cu, "Cu", "Cu", "cu", 2, 3, true,
     [](std::span<const double> a) -> RowList { return controlled(u_rows(a)); },
     {"cu cu3", "cu cu3", "cu cu3", "ctrl @ U", ""}},
    {OpKind::CCX, "CCX", "CCX", "ccx", 3, 0, true,
     [](std::span<const double>) -> RowList { return swapped_identity(8, 6, 7); },
     {"ccx", "ccx toffoli", "ccx toffoli", "ccx", ""}},
    {OpKind::CSWAP, "CSWAP", "CSWAP", "cswap", 3, 0, true,
     [](std::span<const double>) -> RowList { return swapped_identity(8, 5, 6); },
     {"cswap", "cswap", "cswap", "cswap", ""}},
    {OpKind::Measure, "Measure", "Measure", "measure", 1, 0, true, nullptr,
     {"measure", "measure", "", "", "MEASURE"}},
    {OpKind::MeasureAll, "MeasureAll", "MeasureAll", "unknown", 0, 0, false, nullptr, {"", "", "", "", ""}},
    {OpKind::Barrier, "Barrier", "Barrier", "", 0, 0, false, nullptr, {"barrier", "barrier", "", "", "BARRIER"}},
    {OpKind::Reset, "Reset", "Reset", "reset", 1, 0, true, nullptr, {"reset", "reset", "", "reset", "RESET"}},
    {OpKind::Input, "Input", "Input", "", 0, 0, true, nullptr, {"", "", "", "", ""}},
    {OpKind::Output, "Output", "Output", "", 0, 0, true, nullptr, {"", "", "", "", ""}},
    {OpKind::Custom, "Custom", "", "unknown", 0, 0, false, nullptr, {"", "", "", "", ""}},
    {OpKind::Unitary, "Unitary", "UNITARY", "unknown", 0, 0, false, nullptr, {"", "", "", "", ""}},
};

}  // namespace

std::span<const GateInfo> gate_catalogue() { return kCatalogue; }

const GateInfo& gate_info(OpKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  KQ_CHECK(i < std::size(kCatalogue), "Unknown operation kind {}", i);
  return kCatalogue[i];
}

}  // namespace kq
