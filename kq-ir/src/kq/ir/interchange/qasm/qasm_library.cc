#include "kq/ir/interchange/qasm/qasm_library.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/interchange/qasm/qasm_parser.h"

namespace kq::qasm {
namespace {

// The definitions of the OpenQASM 2 standard library; every gate they call maps to a kind.
// c4x undoes its first relative-phase rc3x with the inverse (rc3xdg, reachable only from
// here), which makes it the exact four-controlled X.
constexpr std::string_view kQelib1 = R"(
gate ch a,b {
  h b; sdg b; cx a,b; h b; t b; cx a,b; t b; h b; s b; x b; s a;
}
gate cry(lambda) a,b {
  ry(lambda/2) b; cx a,b; ry(-lambda/2) b; cx a,b;
}
gate csx a,b { h b; cu1(pi/2) a,b; h b; }
gate cu(theta,phi,lambda,gamma) c, t {
  p(gamma) c;
  p((lambda+phi)/2) c;
  p((lambda-phi)/2) t;
  cx c,t;
  u(-theta/2,0,-(phi+lambda)/2) t;
  cx c,t;
  u(theta/2,phi,0) t;
}
gate rccx a,b,c {
  u2(0,pi) c; u1(pi/4) c; cx b, c; u1(-pi/4) c; cx a, c; u1(pi/4) c; cx b, c; u1(-pi/4) c; u2(0,pi) c;
}
gate rc3x a,b,c,d {
  u2(0,pi) d; u1(pi/4) d; cx c,d; u1(-pi/4) d; u2(0,pi) d; cx a,d; u1(pi/4) d; cx b,d;
  u1(-pi/4) d; cx a,d; u1(pi/4) d; cx b,d; u1(-pi/4) d; u2(0,pi) d; u1(pi/4) d; cx c,d;
  u1(-pi/4) d; u2(0,pi) d;
}
gate c3x a,b,c,d {
  h d; p(pi/8) a; p(pi/8) b; p(pi/8) c; p(pi/8) d;
  cx a, b; p(-pi/8) b; cx a, b; cx b, c; p(-pi/8) c; cx a, c; p(pi/8) c; cx b, c; p(-pi/8) c;
  cx a, c; cx c, d; p(-pi/8) d; cx b, d; p(pi/8) d; cx c, d; p(-pi/8) d; cx a, d; p(pi/8) d;
  cx c, d; p(-pi/8) d; cx b, d; p(pi/8) d; cx c, d; p(-pi/8) d; cx a, d;
  h d;
}
gate c3sqrtx a,b,c,d {
  h d; cu1(pi/8) a,d; h d; cx a,b;
  h d; cu1(-pi/8) b,d; h d; cx a,b;
  h d; cu1(pi/8) b,d; h d; cx b,c;
  h d; cu1(-pi/8) c,d; h d; cx a,c;
  h d; cu1(pi/8) c,d; h d; cx b,c;
  h d; cu1(-pi/8) c,d; h d; cx a,c;
  h d; cu1(pi/8) c,d; h d;
}
gate rc3xdg a,b,c,d {
  u2(0,pi) d; u1(pi/4) d; cx c,d; u1(-pi/4) d; u2(0,pi) d; u1(pi/4) d; cx b,d; u1(-pi/4) d;
  cx a,d; u1(pi/4) d; cx b,d; u1(-pi/4) d; cx a,d; u2(0,pi) d; u1(pi/4) d; cx c,d;
  u1(-pi/4) d; u2(0,pi) d;
}
gate c4x a,b,c,d,e {
  h e; cu1(pi/2) d,e; h e;
  rc3x a,b,c,d;
  h e; cu1(-pi/2) d,e; h e;
  rc3xdg a,b,c,d;
  c3sqrtx a,b,c,e;
}
)";

// Definitions the others call that qelib1.inc does not name: unknown to the text read.
constexpr std::string_view kHelpers[] = {"rc3xdg"};

std::vector<GateDef> parse_library() {
  auto defs = parse_gate_definitions(kQelib1);
  if (!defs) stopf("built-in gate library: {}", defs.error());
  return std::move(*defs);
}

}  // namespace

std::span<const GateDef> qelib1_gates() {
  static const std::vector<GateDef> defs = parse_library();
  return defs;
}

std::optional<std::uint32_t> qelib1_index(std::string_view name) {
  if (std::ranges::find(kHelpers, name) != std::end(kHelpers)) return std::nullopt;
  const auto defs = qelib1_gates();
  for (std::uint32_t i = 0; i < defs.size(); ++i) {
    if (defs[i].name == name) return i;
  }
  return std::nullopt;
}

}  // namespace kq::qasm
