#pragma once
// The token level of the circuit-file reader: white space, literals, numbers, strings
// with their escapes, nesting, and the error texts with their positions. One pass over
// the text, no document tree: the record readers pull typed values from the cursor.
//
// Positions: an error found after consuming a byte reports that byte ("at"); an error
// found while looking at the next byte reports the next byte ("peek"). Errors raised by
// a record or value reader itself (a missing field, a wrong type) carry no position
// until the reader that holds the value fixes it at the next byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kq/ir/interchange/json/json_records.h"

namespace kq::json {

/// Error texts of the token level.
enum class SyntaxError : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

/// What a container offers next.
enum class Next : std::uint8_t { Item, End, Error };

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : s_(text) {}

  // ---- bytes ----

  /// Skips white space (space, tab, line feed, carriage return); the next byte, or -1 at
  /// the end of the text.
  int skip_ws() {
    // A local index: the loop would otherwise store i_ back on every byte.
    const char* const p = s_.data();
    const std::size_t n = s_.size();
    std::size_t i = i_;
    int next = -1;
    for (;;) {
      if (n - i >= 8) {
        // Pretty-printed files indent every line: a run of up to eight spaces is passed
        // in one step, its length the count of leading space bytes of the next word.
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t other = w ^ 0x2020202020202020u;
        const int bits = std::endian::native == std::endian::little ? std::countr_zero(other) : std::countl_zero(other);
        i += static_cast<std::size_t>(bits) / 8;
        if (other == 0) continue;
      }
      if (i >= n) break;
      const char c = p[i];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
        next = static_cast<unsigned char>(c);
        break;
      }
      ++i;
    }
    i_ = i;
    return next;
  }
  void eat() { ++i_; }
  /// Bytes read so far and in all.
  std::size_t offset() const { return i_; }
  std::size_t size() const { return s_.size(); }

  // ---- errors (each returns false, for `return c.fail...`) ----

  bool fail_at(SyntaxError e);
  bool fail_peek(SyntaxError e);
  bool fail_custom(std::string text);
  /// Gives an error without position the position of the next byte.
  void fix_position();
  /// The error text with " at line L column C".
  std::string error_text() const;

  // ---- nesting ----

  /// Enters an array or object at the cursor; refused past the depth limit.
  bool enter();
  void leave() { ++remaining_depth_; }

  // ---- values; each skips white space first and positions its own errors ----

  bool read_u64(std::uint64_t& out) { return read_unsigned(out, UINT64_MAX, "u64"); }
  bool read_u8(std::uint8_t& out);
  bool read_f64(double& out);
  bool read_string(std::string& out);
  /// null gives none.
  bool read_optional_string(std::optional<std::string>& out);
  /// Null: true and `is_null` set, consuming it; anything else is left for the caller.
  bool read_null(bool& is_null);
  /// Reads and discards one value of any type.
  bool skip_value();
  /// The "invalid type" error for the value at the cursor, which is read to describe it.
  bool invalid_type(std::string_view expected);

  // ---- containers ----

  /// Before an array element (the '[' already eaten): Item when one follows.
  Next next_element(bool& first);
  /// Before an object key (the '{' already eaten): Item with `key` decoded when one follows.
  /// The key views the text, or the cursor's own copy when it holds escapes; it is valid
  /// until the next key is read. `likely` (a plain name, or empty) is the key the caller
  /// expects: checked first, it spares scanning the key byte by byte; when it matches,
  /// `key` is `likely` itself (same data pointer).
  Next next_key(bool& first, std::string_view& key, std::string_view likely = {});
  /// The ':' after a key.
  bool object_colon();
  /// The ']' or '}' closing a container whose contents were read with result `ok`; an
  /// earlier error is kept, but the closing byte is still consumed when it is there.
  bool finish_seq(bool ok) { return finish(ok, false); }
  bool finish_map(bool ok) { return finish(ok, true); }
  /// Only white space may follow the value read last.
  bool end();

  /// Reads an array at the cursor, calling `element()` before each element.
  template <class F>
  bool read_seq(F&& element) {
    const int p = skip_ws();
    if (p < 0) return fail_peek(SyntaxError::EofWhileParsingValue);
    bool ok = true;
    if (p == '[') {
      if (!enter()) return false;
      eat();
      bool first = true;
      for (;;) {
        const Next n = next_element(first);
        if (n == Next::End) break;
        if (n == Next::Error || !element()) {
          ok = false;
          break;
        }
      }
      leave();
      ok = finish_seq(ok);
    } else {
      ok = invalid_type("a sequence");
    }
    if (!ok) fix_position();
    return ok;
  }

 private:
  struct Number {
    enum Kind : std::uint8_t { U64, I64, F64 } kind = U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
  };

  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  /// The step before an element or key: End at `close`, else past the separating comma
  /// (none before the first item), with `p` the byte the item starts with.
  Next next_item(bool& first, char close, SyntaxError missing_comma, SyntaxError eof, int& p);
  /// A number at the cursor (the '-' of a negative one already eaten); its value goes to
  /// `out`, or the number is only checked when `out` is null.
  bool parse_number(bool positive, Number* out);
  bool read_number(Number& out, std::string_view expected);
  bool parse_str(std::string& out);
  /// parse_str for a key: a view of the text when no escape occurs, else of key_.
  bool parse_key(std::string_view& out, std::string_view likely);
  bool parse_escape(std::string& out);
  bool parse_unicode_escape(std::string& out);
  bool decode_hex_escape(std::uint32_t& out);
  bool ignore_str();
  bool parse_ident(std::string_view rest);
  bool end_seq();
  bool end_map();
  bool finish(bool ok, bool object);
  static std::string describe(const Number& n);

  struct Error {
    std::string text;
    bool positioned = false;
    std::size_t line = 0;
    std::size_t column = 0;
  };
  void position_of(std::size_t index, Error& e) const;

  std::string_view s_;
  std::size_t i_ = 0;
  int remaining_depth_ = kMaxJsonDepth + 1;
  Error err_;
  std::string scratch_;
  std::string key_;
};

}  // namespace kq::json
