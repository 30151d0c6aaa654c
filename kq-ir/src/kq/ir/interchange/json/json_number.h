#pragma once
// Number text of the JSON circuit format: the shortest digits that read back as the same
// double, positional for decimal exponents -5 to 15 ("1.0", "0.00001",
// "1000000000000000.0"), exponent form otherwise ("1e-6", "1e16", "1.5e300").
#include <string>

namespace kq::json {

/// Appends the text of a finite `x` ("-0.0" for negative zero). Precondition: x is finite.
void append_number(std::string& out, double x);

/// The text of append_number as a string.
std::string number_string(double x);

}  // namespace kq::json
