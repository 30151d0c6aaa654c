// Seeded mutations of valid circuit files through the reader and the rebuild, for a time
// box (KQ_JSON_FUZZ_SECONDS, 2 s by default; the full check runs it longer). Nothing may
// crash or hang; every refusal carries its position; every accepted text rebuilds into a
// circuit whose own text reads back into the same text.
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/interchange/json/json_records.h"
#include "kq/ir/interchange/json/random_circuit.test.h"

namespace kq::json {
namespace {

double budget_seconds() {
  const char* s = std::getenv("KQ_JSON_FUZZ_SECONDS");
  return s != nullptr && std::atof(s) > 0 ? std::atof(s) : 2.0;
}

std::vector<std::string> seed_texts() {
  std::vector<std::string> out = {
      R"([2, 1, [["H", [0], [], []], {"name": "CNOT", "qubits": [0, 1], "params": [], "x": [{}]}], [null, "t", 3], []])",
      R"({"n_qubits": 2, "n_cbits": 1, "gates": [{"op_type": "Rx", "qubits": [1], "params": [0.5e-3],)"
      R"( "param_exprs": [{"op": "Div", "args": [{"var": "\u00e9"}, -2]}], "condition": [0, 1]},)"
      R"( {"op_type": "UNITARY", "qubits": [0], "params": [], "matrix": [[[1, 0], [0, 0]], [[0, 0], [1, 0]]]}]})",
      R"({"gates": [["CNOT", [1, 0], [], []], ["Measure", [0], [1], [], [""]]], "n_cbits": 2, "n_qubits": 2})",
  };
  test::CircuitMaker maker(77);
  for (int i = 0; i < 12; ++i) {
    const QuantumDAG dag = maker.make(1 + maker.below(4), maker.below(3), static_cast<int>(maker.below(12)));
    out.push_back(SerializedCircuit::from_dag(dag).to_json().value());
  }
  return out;
}

std::string mutate(std::string t, std::mt19937_64& rng) {
  static const std::string kBytes = "{}[],:\"\\-+.0123456789eEnulltrufase \n\t";
  static const char* kTokens[] = {"null", "[", "]", "{", "}", "1e999", "-0", "\"\\ud800\"", "18446744073709551616",
                                  "\"op_type\": \"X\", ", "\"gates\": [], ", "\"matrix\": [[[1, 0]]], ",
                                  "\"condition\": {\"cbit\": 9, \"value\": 1}, ", "-", "0.", "\"\\u12", ",,"};
  const auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  for (std::size_t m = 1 + below(4); m > 0; --m) {
    const std::size_t at = below(t.size() + 1);
    switch (below(7)) {
      case 0: if (at < t.size()) t[at] = kBytes[below(kBytes.size())]; break;
      case 1: if (at < t.size()) t[at] = static_cast<char>(rng()); break;
      case 2: t.erase(at, below(16)); break;
      case 3: t.insert(at, kTokens[below(std::size(kTokens))]); break;
      case 4: {
        const std::size_t from = below(t.size() + 1);
        t.insert(at, t.substr(from, below(64)));
        break;
      }
      case 5: t.insert(at, std::string(below(300), "[{"[below(2)])); break;
      default: t.resize(at); break;
    }
  }
  return t;
}

// Whether `e` ends with " at line L column C".
bool positioned(const std::string& e) {
  const auto number_before = [&](std::size_t end) {
    std::size_t b = end;
    while (b > 0 && e[b - 1] >= '0' && e[b - 1] <= '9') --b;
    return b < end ? b : std::string::npos;
  };
  const std::size_t col = number_before(e.size());
  if (col == std::string::npos || col < 8 || e.compare(col - 8, 8, " column ") != 0) return false;
  const std::size_t line = number_before(col - 8);
  return line != std::string::npos && line >= 9 && e.compare(line - 9, 9, " at line ") == 0;
}

// What the one-pass reader gives: "error: ...", "stop: ..." or "ok: " and the text.
std::string one_pass(const std::string& text) {
  try {
    const auto dag = read_dag_json(text);
    if (!dag) return "error: " + dag.error().message;
    return "ok: " + SerializedCircuit::from_dag(*dag).to_json().value();
  } catch (const InternalFailure& e) {
    return std::string("stop: ") + e.message();
  }
}

// Whether some number in the text has five digits or more: a count that large costs the
// one-pass reader time (it builds before it finds a later error), not coverage.
bool has_long_number(const std::string& t) {
  std::size_t run = 0;
  for (const char ch : t) {
    run = ch >= '0' && ch <= '9' ? run + 1 : 0;
    if (run >= 5) return true;
  }
  return false;
}

void check(const std::string& text) {
  const auto rec = SerializedCircuit::read_json(text);
  if (!rec) {
    ASSERT_TRUE(positioned(rec.error().message)) << rec.error().message;
    if (!has_long_number(text)) {
      ASSERT_EQ(one_pass(text), "error: " + rec.error().message);
    }
    return;
  }
  if (rec->n_qubits > 4096 || rec->n_cbits > 4096) return;  // large counts cost time, not coverage
  const std::string fused = one_pass(text);
  try {
    const auto dag = rec->to_dag();
    if (!dag) {
      ASSERT_EQ(fused, "error: " + dag.error().message);
      return;
    }
    ASSERT_EQ(fused, "ok: " + SerializedCircuit::from_dag(*dag).to_json().value());
    const std::string again = SerializedCircuit::from_dag(*dag).to_json().value();
    const auto rec2 = SerializedCircuit::read_json(again);
    if (!rec2) {
      // Only a parameter whose value is not finite is written as the refused null.
      ASSERT_EQ(rec2.error().message.rfind("invalid type: null, expected f64", 0), 0u) << rec2.error().message;
      return;
    }
    const auto dag2 = rec2->to_dag();
    ASSERT_TRUE(dag2.has_value()) << dag2.error().message;
    ASSERT_EQ(SerializedCircuit::from_dag(*dag2).to_json().value(), again);
  } catch (const InternalFailure& e) {
    // A qubit out of range or named twice stops the rebuild by design.
    ASSERT_EQ(fused, std::string("stop: ") + e.message());
  }
}

TEST(JsonFuzz, MutatedFilesNeverCrashTheReaderOrTheRebuild) {
  const std::vector<std::string> seeds = seed_texts();
  for (const std::string& s : seeds) ASSERT_TRUE(SerializedCircuit::read_json(s).has_value()) << s;
  std::mt19937_64 rng(2026);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget_seconds());
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = mutate(seeds[rng() % seeds.size()], rng);
    check(text);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "input:\n" << text;
      return;
    }
    ++runs;
  }
  RecordProperty("runs", static_cast<int>(runs));
}

}  // namespace
}  // namespace kq::json
