#pragma once
// Every KQ_ environment setting of the process, declared once: its name, how its text is
// read and whether it is read on every call or once per process. Code reads a setting by
// name through the typed readers below; a name missing from the table does not compile.
// Adding a setting is one line of the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kq/ir/base/settings.h"

namespace kq::settings {

/// How a setting's text becomes its value (see settings.h for the shared rules).
enum class Rule : std::uint8_t {
  Present,        ///< flag: set at all, whatever its value (an empty value included)
  OnWhenOne,      ///< flag: on only when exactly "1"
  OffWhenZero,    ///< flag: on unless exactly "0"
  Number,         ///< unsigned decimal, untrimmed
  TrimmedNumber,  ///< unsigned decimal, trimmed of Unicode white space first
  Text,           ///< a text choice, read with `text` and interpreted by its user
};

/// When the environment is read: on every call, or on the first call only (possibly on a
/// pool thread), the answer then holding for the process.
enum class When : std::uint8_t { EveryCall, OncePerProcess };

/// One setting. Numbers above `max`, malformed or unset give `fallback`.
struct Setting {
  std::string_view name;
  Rule rule;
  When when;
  std::uint64_t fallback = 0;
  std::uint64_t max = UINT64_MAX;
};

// clang-format off
inline constexpr Setting kSettings[] = {
    // kernels
    {"KQ_NO_SIMD",        Rule::OnWhenOne,     When::OncePerProcess},
    {"KQ_PAIR_V2",        Rule::OnWhenOne,     When::OncePerProcess},
    {"KQ_PAIR_MIN",       Rule::Number,        When::OncePerProcess, 4096},
    {"KQ_SCALE_MIN",      Rule::Number,        When::OncePerProcess, 4096},
    // planner (the planner's own defaults depend on the qubit count when unset)
    {"KQ_FUSE_K",         Rule::TrimmedNumber, When::EveryCall},
    {"KQ_PERM",           Rule::OffWhenZero,   When::EveryCall},
    {"KQ_FOLD",           Rule::OffWhenZero,   When::EveryCall},
    {"KQ_MERGE_MIN_RUN",  Rule::TrimmedNumber, When::EveryCall},
    {"KQ_PLAN_DUMP",      Rule::Present,       When::EveryCall},
    // statevector executor
    {"KQ_PERM_SWEEP",     Rule::OffWhenZero,   When::EveryCall},
    {"KQ_PERM_PF",        Rule::TrimmedNumber, When::EveryCall,      32},
    {"KQ_PHASE_TABLE",    Rule::OffWhenZero,   When::EveryCall},
    // single-precision lane
    {"KQ_F32",            Rule::OnWhenOne,     When::OncePerProcess},
    {"KQ_PAIR_V2_F32",    Rule::OnWhenOne,     When::OncePerProcess},
    // density matrix: timing lines of the noisy runs
    {"KQ_DM_TRACE",       Rule::Present,       When::EveryCall},
    // binding layer: the test-only module hooks, asked once at import
    {"KQ_BIND_TEST_HOOKS", Rule::OnWhenOne,    When::EveryCall},
    // adjoint gradients: the timing line
    {"KQ_ADJ_TRACE",        Rule::Present,       When::EveryCall},
    // router: the seed (the words "none" and "entropy" are read by the router) and the budget
    {"KQ_ROUTER_SEED",      Rule::TrimmedNumber, When::EveryCall, 0x5AB2E001},
    {"KQ_ROUTER_MAX_SWAPS", Rule::Number,        When::EveryCall},
    // matrix-product states: the truncation mode (read once by its user) and the SVD report switch
    {"KQ_MPS_TRUNCATION",   Rule::Text,          When::OncePerProcess},
    {"KQ_MPS_SVD_DEBUG",    Rule::Present,       When::EveryCall},
};
// clang-format on

/// A setting name as a template argument: settings::flag<"KQ_PERM">().
template <std::size_t L>
struct Name {
  char text[L]{};
  consteval Name(const char (&s)[L]) { std::copy_n(s, L, text); }
  constexpr std::string_view view() const { return {text, L - 1}; }
};

/// The table entry named `name`; a name the table lacks is a compile error.
consteval const Setting& setting(std::string_view name) {
  for (const Setting& s : kSettings) {
    if (s.name == name) return s;
  }
  throw "unknown KQ_ setting";  // not a constant expression: the build stops here
}

/// Reads a flag setting now, by its rule.
bool read_flag(const Setting& s);

/// Reads a number setting now: nullopt when unset, not valid UTF-8, malformed or above `max`.
std::optional<std::uint64_t> read_number(const Setting& s);

/// The value of flag setting N, read as its table entry says (now, or once per process).
template <Name N>
bool flag() {
  constexpr const Setting& s = setting(N.view());
  static_assert(s.rule == Rule::Present || s.rule == Rule::OnWhenOne || s.rule == Rule::OffWhenZero,
                "not a flag setting");
  if constexpr (s.when == When::OncePerProcess) {
    static const bool value = read_flag(s);
    return value;
  } else {
    return read_flag(s);
  }
}

/// The value of number setting N, or nullopt when it is unset or malformed (for settings
/// whose fallback the caller computes).
template <Name N>
std::optional<std::uint64_t> number_if_set() {
  constexpr const Setting& s = setting(N.view());
  static_assert(s.rule == Rule::Number || s.rule == Rule::TrimmedNumber, "not a number setting");
  if constexpr (s.when == When::OncePerProcess) {
    static const std::optional<std::uint64_t> value = read_number(s);
    return value;
  } else {
    return read_number(s);
  }
}

/// The text of text setting N now (nullopt when unset or not valid UTF-8); a setting read
/// once per process is cached by its user.
template <Name N>
std::optional<std::string> text() {
  static_assert(setting(N.view()).rule == Rule::Text, "not a text setting");
  return read_env(std::string(N.view()).c_str());
}

/// The value of number setting N, or its table fallback when unset or malformed.
template <Name N>
std::uint64_t number() {
  return number_if_set<N>().value_or(setting(N.view()).fallback);
}

}  // namespace kq::settings
