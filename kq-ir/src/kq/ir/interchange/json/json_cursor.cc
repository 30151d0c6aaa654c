/*
 * Reads JSON text in place: i_ indexes s_, and each reader returns false after recording an Error
 * in err_. The typed readers cover numbers, bounded unsigned integers, strings, optional strings
 * and keys, and skip_value checks and passes over unwanted values. next_element, next_key, end_seq
 * and end_map walk arrays and objects one item at a time. Syntax errors carry a line and a
 * zero-based column found by rescanning the text. Custom messages start unpositioned and are
 * placed later by fix_position. Nesting depth is counted down in remaining_depth_ by enter.
 */
#include "kq/ir/interchange/json/json_cursor.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kq/ir/circuit/param_expr.h"
#include "kq/ir/interchange/json/json_number.h"

namespace kq::json {
namespace {

// fail_at and fail_peek index this array by the SyntaxError value, so its order must follow the
// enumerators.
constexpr std::string_view kSyntaxText[] = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Standard UTF-8 in one to four bytes by range. For example, cp = 0xE9 gives 0xC3 0xA9.
void push_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decimal exponent of the leading digit of a number text that std::from_chars found out
// of range: positive means too large, negative too small. Saturates far outside any
// double's range.
long long leading_exponent(std::string_view t) {
  // The leading digit's exponent comes from the integer digits past leading zeros, or else from
  // the zeros right after the point. For example, "1234.5e-400" gives 3 - 400 = -397, and
  // "0.00012e5" gives -4 + 5 = 1.
  std::size_t k = t[0] == '-' ? 1 : 0;
  long long lead = 0;
  bool seen = false;
  long long int_digits = 0, zeros_after_point = 0;
  bool in_fraction = false;
  for (; k < t.size() && t[k] != 'e' && t[k] != 'E'; ++k) {
    if (t[k] == '.') {
      in_fraction = true;
      continue;
    }
    if (!in_fraction) {
      if (seen || t[k] != '0') {
        seen = true;
        ++int_digits;
      }
    } else if (!seen) {
      if (t[k] == '0') {
        ++zeros_after_point;
      } else {
        seen = true;
      }
    }
  }
  lead = int_digits > 0 ? int_digits - 1 : -(zeros_after_point + 1);
  long long e = 0;
  if (k < t.size()) {
    ++k;
    bool neg = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    // Capping the exponent at 10^12 keeps e * 10 from overflowing on very long exponent digits.
    for (; k < t.size(); ++k) e = std::min<long long>(e * 10 + (t[k] - '0'), 1'000'000'000'000LL);
    if (neg) e = -e;
  }
  return lead + e;
}

}  // namespace

// ---- errors ----

void JsonCursor::position_of(std::size_t index, Error& e) const {
  // Rescans from the start of the text on every error, so the cost grows with the index. The
  // column counts from 0 at the first character of a line.
  std::size_t line_start = 0, line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  e.positioned = true;
  e.line = line;
  e.column = index - line_start;
}

bool JsonCursor::fail_at(SyntaxError e) {
  err_.text = kSyntaxText[static_cast<std::size_t>(e)];
  position_of(i_, err_);
  return false;
}

bool JsonCursor::fail_peek(SyntaxError e) {
  err_.text = kSyntaxText[static_cast<std::size_t>(e)];
  // The position is one past the cursor, clamped to the text size, for a character that was peeked
  // but not consumed.
  position_of(std::min(i_ + 1, s_.size()), err_);
  return false;
}

bool JsonCursor::fail_custom(std::string text) {
  err_.text = std::move(text);
  // Left unpositioned so that fix_position can later stamp wherever the cursor then stands.
  err_.positioned = false;
  return false;
}

void JsonCursor::fix_position() {
  // An error that already has a position keeps it.
  if (!err_.positioned) position_of(std::min(i_ + 1, s_.size()), err_);
}

std::string JsonCursor::error_text() const {
  if (!err_.positioned) return err_.text;
  return fmt::format("{} at line {} column {}", err_.text, err_.line, err_.column);
}

bool JsonCursor::enter() {
  // The counter is decremented before the test, so a starting value of N allows N - 1 nested
  // containers.
  if (--remaining_depth_ == 0) return fail_peek(SyntaxError::RecursionLimitExceeded);
  return true;
}

// ---- literals ----

bool JsonCursor::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (i_ >= s_.size()) return fail_at(SyntaxError::EofWhileParsingValue);
    // End of text and a mismatched character give different errors, and the mismatched character
    // is consumed before reporting.
    if (s_[i_++] != expected) return fail_at(SyntaxError::ExpectedSomeIdent);
  }
  return true;
}

bool JsonCursor::read_null(bool& is_null) {
  // Only a leading 'n' is consumed; otherwise the cursor stays put for the next reader.
  is_null = skip_ws() == 'n';
  if (!is_null) return true;
  eat();
  return parse_ident("ull");
}

// ---- numbers ----

bool JsonCursor::parse_number(bool positive, Number* out) {
  // For a negative number the caller has already eaten the '-', and start steps back over it so
  // the float text includes the sign.
  const std::size_t start = positive ? i_ : i_ - 1;
  // A skipped number (out == nullptr) reports a missing digit as an invalid number even
  // at the end of the text, and is never out of range.
  const SyntaxError eof = out ? SyntaxError::EofWhileParsingValue : SyntaxError::InvalidNumber;
  if (i_ >= s_.size()) return fail_at(eof);
  const char c = s_[i_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (c == '0') {
    // A zero may not be followed by more digits, so "01" is refused.
    if (i_ < s_.size() && is_digit(s_[i_])) return fail_peek(SyntaxError::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    while (i_ < s_.size() && is_digit(s_[i_])) {
      const auto d = static_cast<std::uint64_t>(s_[i_] - '0');
      // Overflow occurs when significand * 10 + d would pass UINT64_MAX. For example,
      // 18446744073709551615 fits, 18446744073709551616 overflows, and an overflowed integer is
      // then parsed as a float from its text.
      if (!overflow && significand > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + d;
      ++i_;
    }
  } else {
    return fail_at(SyntaxError::InvalidNumber);
  }
  bool is_float = overflow;
  if (i_ < s_.size() && s_[i_] == '.') {
    is_float = true;
    ++i_;
    const std::size_t digits = i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    // A decimal point must be followed by at least one digit.
    if (i_ == digits) {
      return fail_peek(i_ < s_.size() ? SyntaxError::InvalidNumber : eof);
    }
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size()) return fail_at(eof);
    if (!is_digit(s_[i_++])) return fail_at(SyntaxError::InvalidNumber);
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  if (out == nullptr) return true;
  if (!is_float) {
    if (positive) {
      out->kind = Number::U64;
      out->u = significand;
    } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
      // Negative zero and integers below the signed range are floating point.
      out->kind = Number::F64;
      out->f = -static_cast<double>(significand);
    } else {
      out->kind = Number::I64;
      out->i = static_cast<std::int64_t>(0 - significand);
    }
    return true;
  }
  const std::string_view text = s_.substr(start, i_ - start);
  double v = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars reports overflow and underflow alike, so the leading exponent decides between them.
  // Too large is an error, and too small becomes a zero with the number's sign.
  if (res.ec == std::errc::result_out_of_range) {
    if (leading_exponent(text) >= 0) return fail_at(SyntaxError::NumberOutOfRange);
    v = positive ? 0.0 : -0.0;
  }
  if (!std::isfinite(v)) return fail_at(SyntaxError::NumberOutOfRange);
  out->kind = Number::F64;
  out->f = v;
  return true;
}

std::string JsonCursor::describe(const Number& n) {
  switch (n.kind) {
    case Number::U64: return fmt::format("integer `{}`", n.u);
    case Number::I64: return fmt::format("integer `{}`", n.i);
    case Number::F64: return fmt::format("floating point `{}`", number_string(n.f));
  }
  return {};
}

bool JsonCursor::read_number(Number& out, std::string_view expected) {
  const int p = skip_ws();
  if (p < 0) return fail_peek(SyntaxError::EofWhileParsingValue);
  if (p == '-') {
    eat();
    return parse_number(false, &out);
  }
  if (is_digit(p)) return parse_number(true, &out);
  // On a non-number, invalid_type reads the value to name it in its message.
  return invalid_type(expected);
}

bool JsonCursor::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Number n;
  if (!read_number(n, expected)) {
    fix_position();
    return false;
  }
  bool ok = true;
  // A float is a type error, while a negative integer or one above max is a value error. For a u8,
  // "1.5" is an invalid type and "-1" or "256" an invalid value.
  if (n.kind == Number::F64) {
    ok = fail_custom(fmt::format("invalid type: {}, expected {}", describe(n), expected));
  } else if (n.kind == Number::I64 || n.u > max) {
    ok = fail_custom(fmt::format("invalid value: {}, expected {}", describe(n), expected));
  } else {
    out = n.u;
  }
  if (!ok) fix_position();
  return ok;
}

bool JsonCursor::read_u8(std::uint8_t& out) {
  std::uint64_t v = 0;
  if (!read_unsigned(v, 255, "u8")) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

bool JsonCursor::read_f64(double& out) {
  Number n;
  if (!read_number(n, "f64")) {
    fix_position();
    return false;
  }
  switch (n.kind) {
    case Number::U64: out = static_cast<double>(n.u); break;
    case Number::I64: out = static_cast<double>(n.i); break;
    case Number::F64: out = n.f; break;
  }
  return true;
}

// ---- strings ----

bool JsonCursor::decode_hex_escape(std::uint32_t& out) {
  // With fewer than four characters left, the cursor moves to the end so the error is reported at
  // the end of the text.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return fail_at(SyntaxError::EofWhileParsingString);
  }
  std::uint32_t v = 0;
  bool ok = true;
  // All four characters are consumed even when one is not hex. h & 0xF keeps the shift defined,
  // and the error is placed after the four.
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(s_[i_ + static_cast<std::size_t>(k)]);
    ok = ok && h >= 0;
    v = (v << 4) | static_cast<std::uint32_t>(h & 0xF);
  }
  i_ += 4;
  if (!ok) return fail_at(SyntaxError::InvalidEscape);
  out = v;
  return true;
}

bool JsonCursor::parse_unicode_escape(std::string& out) {
  std::uint32_t n = 0;
  if (!decode_hex_escape(n)) return false;
  // A trailing-surrogate value standing first is refused; values outside both surrogate ranges are
  // encoded directly.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_at(SyntaxError::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(n, out);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (i_ >= s_.size()) return fail_at(SyntaxError::EofWhileParsingString);
    if (s_[i_++] != expected) return fail_at(SyntaxError::UnexpectedEndOfHexEscape);
  }
  std::uint32_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_at(SyntaxError::LoneLeadingSurrogateInHexEscape);
  // Joins the pair into one code point. For example, D83D then DE00 gives (0x3D << 10 | 0x200) +
  // 0x10000 = 0x1F600.
  push_utf8((((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000, out);
  return true;
}

bool JsonCursor::parse_escape(std::string& out) {
  if (i_ >= s_.size()) return fail_at(SyntaxError::EofWhileParsingString);
  switch (s_[i_++]) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': return parse_unicode_escape(out);
    default: return fail_at(SyntaxError::InvalidEscape);
  }
}

bool JsonCursor::parse_str(std::string& out) {
  out.clear();
  std::size_t start = i_;
  for (;;) {
    // Runs of plain characters are appended in bulk, and only quotes, backslashes and control
    // characters stop the scan.
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ == s_.size()) return fail_at(SyntaxError::EofWhileParsingString);
    out.append(s_.substr(start, i_ - start));
    const char c = s_[i_++];
    if (c == '"') return true;
    // Any character below 0x20 other than the handled ones ends up here as an unescaped control
    // character.
    if (c != '\\') return fail_at(SyntaxError::ControlCharacterWhileParsingString);
    if (!parse_escape(out)) return false;
    start = i_;
  }
}

bool JsonCursor::parse_key(std::string_view& out, std::string_view likely) {
  // Keys are read once per record field: most hold no escape and need no copy, and most
  // are the one expected.
  const std::size_t start = i_;
  // The size test keeps the closing-quote index inside the text. On a match out views likely
  // rather than s_.
  if (!likely.empty() && s_.size() - i_ > likely.size() && s_[i_ + likely.size()] == '"' &&
      std::memcmp(s_.data() + i_, likely.data(), likely.size()) == 0) {
    out = likely;  // the same bytes; the caller may tell it by its address
    i_ += likely.size() + 1;
    return true;
  }
  // A key with no escape is returned as a view into s_ without copying. Otherwise it is decoded
  // into key_, and out stays valid only until key_ is next written.
  std::size_t k = i_;
  while (k < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[k]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++k;
  }
  if (k < s_.size() && s_[k] == '"') {
    out = s_.substr(start, k - start);
    i_ = k + 1;
    return true;
  }
  if (!parse_str(key_)) return false;
  out = key_;
  return true;
}

bool JsonCursor::ignore_str() {
  // Checks every escape as parse_str would, but builds no text.
  for (;;) {
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ == s_.size()) return fail_at(SyntaxError::EofWhileParsingString);
    const char c = s_[i_];
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c != '\\') return fail_at(SyntaxError::ControlCharacterWhileParsingString);
    ++i_;
    if (i_ >= s_.size()) return fail_at(SyntaxError::EofWhileParsingString);
    switch (s_[i_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        std::uint32_t ignored = 0;
        // Any four hex digits pass here: whether they pair up only matters to a value read.
        if (s_.size() - i_ < 4) {
          i_ = s_.size();
          return fail_at(SyntaxError::EofWhileParsingString);
        }
        if (!decode_hex_escape(ignored)) return false;
        break;
      }
      default: return fail_at(SyntaxError::InvalidEscape);
    }
  }
}

bool JsonCursor::read_string(std::string& out) {
  const int p = skip_ws();
  if (p < 0) return fail_peek(SyntaxError::EofWhileParsingValue);
  bool ok = false;
  if (p == '"') {
    eat();
    // The opening quote was eaten first because parse_str expects the cursor just inside the
    // string.
    ok = parse_str(out);
  } else {
    ok = invalid_type("a string");
  }
  if (!ok) fix_position();
  return ok;
}

bool JsonCursor::read_optional_string(std::optional<std::string>& out) {
  bool is_null = false;
  if (!read_null(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  std::string s;
  if (!read_string(s)) return false;
  out = std::move(s);
  return true;
}

// ---- any value ----

bool JsonCursor::invalid_type(std::string_view expected) {
  std::string found;
  // Scalars are consumed so the message can name them, but containers are not. The call always
  // returns false.
  const int p = skip_ws();
  switch (p) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"':
      eat();
      if (!parse_str(scratch_)) return false;
      found = "string " + quoted_text(scratch_);
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      Number n;
      if (p == '-') {
        eat();
        if (!parse_number(false, &n)) return false;
      } else if (is_digit(p)) {
        if (!parse_number(true, &n)) return false;
      } else {
        return fail_peek(SyntaxError::ExpectedSomeValue);
      }
      found = describe(n);
    }
  }
  // The custom message gets its position at the cursor, just past the scalar that was read.
  fail_custom(fmt::format("invalid type: {}, expected {}", found, expected));
  fix_position();
  return false;
}

bool JsonCursor::skip_value() {
  const int p = skip_ws();
  switch (p) {
    case -1: return fail_peek(SyntaxError::EofWhileParsingValue);
    case 'n': eat(); return parse_ident("ull");
    case 't': eat(); return parse_ident("rue");
    case 'f': eat(); return parse_ident("alse");
    case '"': eat(); return ignore_str();
    case '-': eat(); return parse_number(false, nullptr);
    case '[':
    case '{': {
      // Containers recurse through skip_value, and the depth check runs before the bracket is
      // consumed.
      const bool object = p == '{';
      const char close = object ? '}' : ']';
      const SyntaxError eof = object ? SyntaxError::EofWhileParsingObject : SyntaxError::EofWhileParsingList;
      if (!enter()) return false;
      eat();
      int q = skip_ws();
      if (q == close) {
        eat();
        leave();
        return true;
      }
      for (;;) {
        if (q < 0) return fail_peek(eof);
        if (object) {
          // In an object each member needs a quoted key and a colon before its value. A trailing
          // comma before '}' therefore fails here as a key that is not a string.
          if (q != '"') return fail_peek(SyntaxError::KeyMustBeAString);
          eat();
          if (!ignore_str() || !object_colon()) return false;
        }
        if (!skip_value()) return false;
        q = skip_ws();
        if (q == close) {
          eat();
          leave();
          return true;
        }
        if (q != ',') {
          return fail_peek(q < 0 ? eof
                                 : object ? SyntaxError::ExpectedObjectCommaOrEnd : SyntaxError::ExpectedListCommaOrEnd);
        }
        eat();
        q = skip_ws();
        // After a comma an array wants a value, an object a key.
        if (!object && q < 0) return fail_peek(SyntaxError::EofWhileParsingValue);
      }
    }
    default:
      if (is_digit(p)) return parse_number(true, nullptr);
      return fail_peek(SyntaxError::ExpectedSomeValue);
  }
}

// ---- containers ----

Next JsonCursor::next_item(bool& first, char close, SyntaxError missing_comma, SyntaxError eof, int& p) {
  // Returns End on the closing character without consuming it, so the caller must then call
  // end_seq or end_map. On the first item no comma is allowed before it. After that a comma is
  // required, and a close right after the comma is a trailing comma.
  p = skip_ws();
  if (p == close) return Next::End;
  if (p == ',' && !first) {
    eat();
    p = skip_ws();
  } else if (p < 0) {
    // The comma expression records the error and then yields Next::Error.
    return fail_peek(eof), Next::Error;
  } else if (!first) {
    return fail_peek(missing_comma), Next::Error;
  }
  first = false;
  if (p == close) return fail_peek(SyntaxError::TrailingComma), Next::Error;
  if (p < 0) return fail_peek(SyntaxError::EofWhileParsingValue), Next::Error;
  return Next::Item;
}

Next JsonCursor::next_element(bool& first) {
  int p = 0;
  return next_item(first, ']', SyntaxError::ExpectedListCommaOrEnd, SyntaxError::EofWhileParsingList, p);
}

Next JsonCursor::next_key(bool& first, std::string_view& key, std::string_view likely) {
  int p = 0;
  const Next n = next_item(first, '}', SyntaxError::ExpectedObjectCommaOrEnd, SyntaxError::EofWhileParsingObject, p);
  if (n != Next::Item) return n;
  // next_item has already confirmed an item, so anything other than a quote here is a key of the
  // wrong kind.
  if (p != '"') return fail_peek(SyntaxError::KeyMustBeAString), Next::Error;
  eat();
  return parse_key(key, likely) ? Next::Item : Next::Error;
}

bool JsonCursor::object_colon() {
  const int p = skip_ws();
  if (p == ':') {
    eat();
    return true;
  }
  return fail_peek(p < 0 ? SyntaxError::EofWhileParsingObject : SyntaxError::ExpectedColon);
}

bool JsonCursor::end_seq() {
  const int p = skip_ws();
  if (p == ']') {
    eat();
    return true;
  }
  if (p == ',') {
    eat();
    // A comma here means more elements than expected: a comma followed by ']' is reported as a
    // trailing comma, and anything else as trailing characters.
    return fail_peek(skip_ws() == ']' ? SyntaxError::TrailingComma : SyntaxError::TrailingCharacters);
  }
  return fail_peek(p < 0 ? SyntaxError::EofWhileParsingList : SyntaxError::TrailingCharacters);
}

bool JsonCursor::end_map() {
  const int p = skip_ws();
  if (p == '}') {
    eat();
    return true;
  }
  // In an object a comma before the expected '}' is always reported as a trailing comma.
  if (p == ',') return fail_peek(SyntaxError::TrailingComma);
  return fail_peek(p < 0 ? SyntaxError::EofWhileParsingObject : SyntaxError::TrailingCharacters);
}

bool JsonCursor::finish(bool ok, bool object) {
  if (ok) return object ? end_map() : end_seq();
  // On failure the closing check still runs and may move the cursor, but err_ is saved and
  // restored around it so the first error is the one kept.
  Error kept = std::move(err_);
  object ? end_map() : end_seq();
  err_ = std::move(kept);
  return false;
}

bool JsonCursor::end() {
  // Anything other than whitespace after the top-level value is refused.
  if (skip_ws() >= 0) return fail_peek(SyntaxError::TrailingCharacters);
  return true;
}

}  // namespace kq::json
