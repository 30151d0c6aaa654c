// Text -> records. Each record is read from a JSON object (keys in any order, unknown keys
// skipped, "gates" and "name" as second keys) or from an array of its fields in key order.
// Text -> circuit: when both counts come before the operations (as the writer puts them),
// each operation record is added to the circuit as soon as it is read, through one
// scratch record; otherwise the records are kept and rebuilt at the end.
#include <algorithm>
#include <array>
#include <bitset>
#include <exception>
#include <new>
#include <span>

#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/interchange/json/json_cursor.h"
#include "kq/ir/interchange/json/json_expr_names.h"
#include "kq/ir/interchange/json/json_rebuild.h"
#include "kq/ir/interchange/json/json_records.h"

namespace kq::json {
namespace {

struct FieldKey {
  std::string_view key;
  std::string_view alt;  ///< second key of the same field, or empty
  bool required;
};

struct RecordShape {
  std::string_view description;      ///< "struct SerializedOp"
  std::string_view seq_description;  ///< "struct SerializedOp with 5 elements"
  std::span<const FieldKey> fields;
  std::size_t seq_fields;  ///< the first fields, in order, are the array form's elements
};

constexpr FieldKey kCircuitFields[] = {
    {"n_qubits", "", true}, {"n_cbits", "", true}, {"instructions", "gates", true},
    {"metadata", "", false}, {"parameters", "", false},
};
constexpr FieldKey kOpFields[] = {
    {"op_type", "name", true},  {"qubits", "", true},     {"classical_bits", "", false}, {"params", "", true},
    {"param_names", "", false}, {"condition", "", false}, {"param_exprs", "", false},    {"matrix", "", false},
};
constexpr FieldKey kMetadataFields[] = {
    {"name", "", false}, {"target_backend", "", false}, {"optimization_level", "", false},
};
constexpr FieldKey kConditionFields[] = {{"cbit", "", true}, {"value", "", true}};
// Either "var" alone or "op" with "args"; checked once the object is read.
constexpr FieldKey kOperandFields[] = {{"op", "", false}, {"args", "", false}, {"var", "", false}};

// The extra keys of an operation exist only in the object form, so the array form keeps
// its five elements.
constexpr RecordShape kCircuit{"struct SerializedCircuit", "struct SerializedCircuit with 5 elements",
                               kCircuitFields, 5};
constexpr RecordShape kOp{"struct SerializedOp", "struct SerializedOp with 5 elements", kOpFields, 5};
constexpr RecordShape kMetadata{"struct SerializedMetadata", "struct SerializedMetadata with 3 elements",
                                kMetadataFields, 3};
constexpr RecordShape kCondition{"struct SerializedCondition", "struct SerializedCondition with 2 elements",
                                 kConditionFields, 2};
constexpr RecordShape kOperand{"a parameter expression", "a parameter expression with 2 elements", kOperandFields,
                               2};

constexpr std::size_t kMaxFields = 8;

int field_index(const RecordShape& shape, std::string_view key) {
  for (std::size_t k = 0; k < shape.fields.size(); ++k) {
    const FieldKey& f = shape.fields[k];
    if (key == f.key || (!f.alt.empty() && key == f.alt)) return static_cast<int>(k);
  }
  return -1;
}

// Operation records read before the circuit's tables are sized from the text they took.
constexpr std::size_t kSampleRecords = 256;

void clear_record(SerializedOp& r) {
  r.op_type.clear();
  r.qubits.clear();
  r.classical_bits.clear();
  r.params.clear();
  r.param_names.clear();
  r.condition.reset();
  r.param_exprs.clear();
  r.matrix.reset();
}

class Reader {
 public:
  /// With `build`, operations are added to a circuit while they are read (see build_ops).
  Reader(std::string_view text, bool build) : c_(text), build_(build) {}

  bool circuit(SerializedCircuit& out) {
    if (!record(kCircuit, [&](std::size_t k) { return circuit_field(out, k); })) return false;
    return c_.end();
  }
  std::string error_text() const { return c_.error_text(); }

  /// After a successful circuit(out): the circuit as out.to_dag() gives it, refusals and
  /// stops included.
  std::expected<QuantumDAG, Error> dag(const SerializedCircuit& out) {
    if (!built_) return out.to_dag();
    // The same order as to_dag: the counts, then the first record refused or stopped.
    if (std::optional<std::string> e = count_limit_error(out)) return fail(ErrorKind::Value, std::move(*e));
    if (stop_) std::rethrow_exception(stop_);
    if (refusal_) return std::unexpected(std::move(*refusal_));
    return std::move(*builder_).finish(out.metadata);
  }

 private:
  // One record; `field(k)` reads field k's value at the cursor. The fields found are
  // reported in `seen_out` when given.
  template <class F>
  bool record(const RecordShape& shape, F&& field, std::bitset<kMaxFields>* seen_out = nullptr) {
    const int p = c_.skip_ws();
    if (p < 0) return c_.fail_peek(SyntaxError::EofWhileParsingValue);
    std::bitset<kMaxFields> seen;
    bool ok = false;
    if (p == '[') {
      if (!c_.enter()) return false;
      c_.eat();
      ok = record_elements(shape, field, seen);
      c_.leave();
      ok = c_.finish_seq(ok);
    } else if (p == '{') {
      if (!c_.enter()) return false;
      c_.eat();
      ok = record_members(shape, field, seen);
      c_.leave();
      ok = c_.finish_map(ok);
    } else {
      ok = c_.invalid_type(shape.description);
    }
    if (!ok) c_.fix_position();
    if (seen_out) *seen_out = seen;
    return ok;
  }

  template <class F>
  bool record_elements(const RecordShape& shape, F& field, std::bitset<kMaxFields>& seen) {
    bool first = true;
    for (std::size_t k = 0; k < shape.seq_fields; ++k) {
      const Next n = c_.next_element(first);
      if (n == Next::Error) return false;
      if (n == Next::End) {
        if (shape.fields[k].required) {
          return c_.fail_custom(fmt::format("invalid length {}, expected {}", k, shape.seq_description));
        }
        continue;
      }
      if (!field(k)) return false;
      seen.set(k);
    }
    return true;
  }

  template <class F>
  bool record_members(const RecordShape& shape, F& field, std::bitset<kMaxFields>& seen) {
    bool first = true;
    std::size_t likely = 0;  // the first field not seen: writers put them in order
    for (;;) {
      while (likely < shape.fields.size() && seen.test(likely)) ++likely;
      const std::string_view guess = likely < shape.fields.size() ? shape.fields[likely].key : std::string_view{};
      const Next n = c_.next_key(first, key_, guess);
      if (n == Next::Error) return false;
      if (n == Next::End) break;
      const int k = !guess.empty() && key_.data() == guess.data() ? static_cast<int>(likely) : field_index(shape, key_);
      if (k >= 0) {
        const auto u = static_cast<std::size_t>(k);
        if (seen.test(u)) return c_.fail_custom(fmt::format("duplicate field `{}`", shape.fields[u].key));
        seen.set(u);
        if (!c_.object_colon() || !field(u)) return false;
      } else if (!c_.object_colon() || !c_.skip_value()) {
        return false;
      }
    }
    for (std::size_t k = 0; k < shape.fields.size(); ++k) {
      if (shape.fields[k].required && !seen.test(k)) {
        return c_.fail_custom(fmt::format("missing field `{}`", shape.fields[k].key));
      }
    }
    return true;
  }

  bool u64_list(std::vector<std::uint64_t>& out) {
    out.clear();
    return c_.read_seq([&] {
      std::uint64_t v = 0;
      if (!c_.read_u64(v)) return false;
      out.push_back(v);
      return true;
    });
  }

  bool text_list(std::vector<std::string>& out) {
    out.clear();
    return c_.read_seq([&] { return c_.read_string(out.emplace_back()); });
  }

  bool circuit_field(SerializedCircuit& out, std::size_t k) {
    switch (k) {
      case 0: return c_.read_u64(out.n_qubits) && (counts_read_ |= 1, true);
      case 1: return c_.read_u64(out.n_cbits) && (counts_read_ |= 2, true);
      case 2:
        out.instructions.clear();
        if (build_ && counts_read_ == 3) return build_ops(out);
        return c_.read_seq([&] { return op(out.instructions.emplace_back()); });
      case 3: return metadata(out.metadata);
      default: return text_list(out.parameters);
    }
  }

  // The operations, each added to the circuit once read. The first refusal or stop ends
  // the building but not the reading: an error in the text further on comes first.
  bool build_ops(const SerializedCircuit& counts) {
    built_ = true;
    if (!count_limit_error(counts)) builder_.emplace(counts.n_qubits, counts.n_cbits);
    const std::size_t start = c_.offset();
    std::size_t index = 0;
    SerializedOp rec;
    return c_.read_seq([&] {
      clear_record(rec);
      if (!op(rec)) return false;
      if (builder_ && !refusal_ && !stop_) {
        if (index == kSampleRecords) reserve_rest(start, index);
        try {
          refusal_ = builder_->add(rec, index);
        } catch (const InternalFailure&) {
          stop_ = std::current_exception();
        }
      }
      ++index;
      return true;
    });
  }

  // Sizes the circuit's tables for the rest of the text, at the rate of nodes and wires
  // per byte the first `n_read` records showed. Only a hint: bounded by the bytes left
  // (a record takes well over 16 bytes) and dropped when the memory is not there.
  void reserve_rest(std::size_t start, std::size_t n_read) {
    const double read = static_cast<double>(c_.offset() - start);
    const double left = static_cast<double>(c_.size() - c_.offset());
    if (n_read == 0 || read <= 0.0) return;
    const auto more = [&](std::uint64_t added, double cap) {
      return static_cast<std::uint64_t>(std::min(static_cast<double>(added) * left / read, cap));
    };
    try {
      builder_->reserve(more(builder_->nodes_added(), left / 16), more(builder_->wires_added(), left / 8));
    } catch (const std::bad_alloc&) {
    }
  }

  bool metadata(SerializedMetadata& out) {
    out = SerializedMetadata{};
    return record(kMetadata, [&](std::size_t k) {
      switch (k) {
        case 0: return c_.read_optional_string(out.name);
        case 1: return c_.read_optional_string(out.target_backend);
        default: return c_.read_u8(out.optimization_level);
      }
    });
  }

  bool op(SerializedOp& out) {
    return record(kOp, [&](std::size_t k) {
      switch (k) {
        case 0: return c_.read_string(out.op_type);
        case 1: return u64_list(out.qubits);
        case 2: return u64_list(out.classical_bits);
        case 3:
          out.params.clear();
          return c_.read_seq([&] { return c_.read_f64(out.params.emplace_back()); });
        case 4: return text_list(out.param_names);
        case 5: return condition(out.condition.emplace());
        case 6:
          out.param_exprs.clear();
          return c_.read_seq([&] { return optional_operand(out.param_exprs.emplace_back()); });
        default: return matrix(out.matrix.emplace());
      }
    });
  }

  bool condition(SerializedCondition& out) {
    return record(kCondition, [&](std::size_t k) { return c_.read_u64(k == 0 ? out.cbit : out.value); });
  }

  bool optional_operand(std::optional<ParamExpr>& out) {
    bool is_null = false;
    if (!c_.read_null(is_null)) return false;
    if (is_null) return true;
    return operand(out.emplace());
  }

  // A number (Const), {"var": name} (Variable, id 0) or {"op": form, "args": [...]}.
  bool operand(ParamExpr& out) {
    const int p = c_.skip_ws();
    if (p == '-' || (p >= '0' && p <= '9')) {
      double v = 0.0;
      if (!c_.read_f64(v)) return false;
      out = ParamExpr(v);
      return true;
    }
    std::optional<ExprOp> form;
    std::vector<ParamExpr> args;
    std::string var;
    std::bitset<kMaxFields> seen;
    const bool ok = record(
        kOperand,
        [&](std::size_t k) {
          switch (k) {
            case 0: return expr_form(form);
            case 1: return c_.read_seq([&] { return operand(args.emplace_back()); });
            default: return c_.read_string(var);
          }
        },
        &seen);
    if (!ok) return false;
    if (seen.test(2)) {
      if (seen.test(0) || seen.test(1)) {
        return positioned(c_.fail_custom("a parameter expression holds either `var` or `op` with `args`"));
      }
      out = ParamExpr::variable(std::move(var), 0);
      return true;
    }
    if (!seen.test(0)) return positioned(c_.fail_custom("missing field `op`"));
    if (!seen.test(1)) return positioned(c_.fail_custom("missing field `args`"));
    const int arity = *form <= ExprOp::Div ? 2 : 1;
    if (args.size() != static_cast<std::size_t>(arity)) {
      return positioned(c_.fail_custom(
          fmt::format("invalid length {}, expected {} operand{}", args.size(), arity, arity == 1 ? "" : "s")));
    }
    out = ParamExpr(arity == 1 ? ExprNode::unary(*form, std::move(args[0]))
                               : ExprNode::binary(*form, std::move(args[0]), std::move(args[1])));
    return true;
  }

  bool expr_form(std::optional<ExprOp>& out) {
    std::string name;
    if (!c_.read_string(name)) return false;
    out = expr_op_from_name(name);
    if (out) return true;
    std::string expected;
    for (const std::string_view n : kExprOpNames) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", n);
    return positioned(c_.fail_custom(
        fmt::format("unknown variant `{}`, expected one of {}", name, expected)));
  }

  // A pair [re, im].
  bool complex_entry(Complex& out) {
    const int p = c_.skip_ws();
    if (p < 0) return c_.fail_peek(SyntaxError::EofWhileParsingValue);
    bool ok = false;
    if (p == '[') {
      if (!c_.enter()) return false;
      c_.eat();
      bool first = true;
      double part[2] = {0.0, 0.0};
      ok = true;
      for (int k = 0; k < 2 && ok; ++k) {
        const Next n = c_.next_element(first);
        if (n == Next::Item) {
          ok = c_.read_f64(part[k]);
        } else {
          ok = n == Next::End ? c_.fail_custom(fmt::format("invalid length {}, expected a tuple of size 2", k)) : false;
        }
      }
      out = Complex(part[0], part[1]);
      c_.leave();
      ok = c_.finish_seq(ok);
    } else {
      ok = c_.invalid_type("a tuple of size 2");
    }
    if (!ok) c_.fix_position();
    return ok;
  }

  bool matrix(RowList& out) {
    out.clear();
    return c_.read_seq([&] {
      std::vector<Complex>& row = out.emplace_back();
      return c_.read_seq([&] { return complex_entry(row.emplace_back()); });
    });
  }

  bool positioned(bool ok) {
    if (!ok) c_.fix_position();
    return ok;
  }

  JsonCursor c_;
  std::string_view key_;
  bool build_ = false;
  bool built_ = false;
  unsigned counts_read_ = 0;  ///< bit 0: "n_qubits" read, bit 1: "n_cbits"
  std::optional<CircuitBuilder> builder_;  ///< none when a count is over the limit
  std::optional<Error> refusal_;
  std::exception_ptr stop_;
};

}  // namespace

std::expected<SerializedCircuit, Error> SerializedCircuit::read_json(std::string_view text) {
  Reader r(text, false);
  SerializedCircuit c;
  if (!r.circuit(c)) return fail(ErrorKind::Value, r.error_text());
  return c;
}

std::expected<QuantumDAG, Error> read_dag_json(std::string_view text) {
  Reader r(text, true);
  SerializedCircuit c;
  if (!r.circuit(c)) return fail(ErrorKind::Value, r.error_text());
  return r.dag(c);
}

}  // namespace kq::json
