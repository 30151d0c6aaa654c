/*
 * Writes a finite double as the shortest decimal text that reads back to it. to_chars gives the
 * scientific digits, and their decimal exponent chooses positional or exponent layout.
 * number_string wraps the result in a new string.
 */
#include "kq/ir/interchange/json/json_number.h"

#include <charconv>
#include <cmath>

namespace kq::json {

void append_number(std::string& out, double x) {
  if (std::signbit(x)) out += '-';
  const double mag = std::fabs(x);
  if (mag == 0.0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits as d.ddde±x, then laid out by the decimal exponent.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
  char digits[24];
  int n_digits = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[n_digits++] = *p;
  }
  int exp10 = 0;
  // Skips the 'e' and any '+' sign, since from_chars does not accept a leading plus.
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exp10);
  if (exp10 < -5 || exp10 > 15) {
    out += digits[0];
    if (n_digits > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n_digits - 1));
    }
    out += 'e';
    char e[8];
    const auto er = std::to_chars(e, e + sizeof e, exp10);
    out.append(e, er.ptr);
    return;
  }
  // Example: 1.5e-3 gives digits "15" and exponent -3, written as 0.0015.
  if (exp10 < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out.append(digits, static_cast<std::size_t>(n_digits));
    return;
  }
  const int int_len = exp10 + 1;
  // Example: 1.2e3 has int_len 4 against two digits, so "12" plus two zeros gives 1200.0.
  if (n_digits <= int_len) {
    out.append(digits, static_cast<std::size_t>(n_digits));
    out.append(static_cast<std::size_t>(int_len - n_digits), '0');
    out += ".0";
    return;
  }
  out.append(digits, static_cast<std::size_t>(int_len));
  out += '.';
  out.append(digits + int_len, static_cast<std::size_t>(n_digits - int_len));
}

std::string number_string(double x) {
  std::string s;
  append_number(s, x);
  return s;
}

}  // namespace kq::json
