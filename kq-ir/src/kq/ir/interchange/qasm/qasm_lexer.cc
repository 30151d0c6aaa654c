/*
 * Cuts OpenQASM 2 text into tokens on demand. next() skips white space and // comments while
 * counting lines, then dispatches on the first character to words, numbers, one- or two-character
 * symbols and quoted strings; each token is a view into the source. Errors go through fail(),
 * which stores the message and moves the position to the end. With interruptible set, a stop
 * request polled per token and per newline ends the tokens as an Error flagged interrupted.
 */
#include "kq/ir/interchange/qasm/qasm_lexer.h"

#include <fmt/format.h>

namespace kq::qasm {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

}  // namespace

std::string describe(const Token& t) {
  switch (t.kind) {
    case Tok::End: return "end of input";
    case Tok::String: return fmt::format("\"{}\"", t.text.substr(0, 40));
    default: return fmt::format("'{}'", t.text.substr(0, 40));
  }
}

Token Lexer::fail(std::string message, std::size_t at) {
  error_ = std::move(message);
  // Moving to the end makes every later next() return End, so nothing is lexed past an error.
  pos_ = text_.size();
  return Token{Tok::Error, {}, line_, at};
}

// Polled once per token and once per line, so a long run of comments stops too.
bool Lexer::stop_requested() {
  if (!interruptible_ || !poll_.stop()) return false;
  interrupted_ = true;
  return true;
}

// Digits with an optional fraction and exponent; either side of the point may be empty,
// not both. A word glued to a number ("2pi") is refused rather than split.
Token Lexer::number(std::size_t begin) {
  std::size_t p = begin;
  bool real = false;
  while (p < text_.size() && is_digit(text_[p])) ++p;
  if (p < text_.size() && text_[p] == '.') {
    real = true;
    ++p;
    while (p < text_.size() && is_digit(text_[p])) ++p;
  }
  // A lone '.' with no digit on either side is refused; '.5' and '5.' both lex as reals.
  if (p - begin == 1 && text_[begin] == '.') return fail("unexpected character '.'", begin);
  // The exponent is taken only if a digit follows the optional sign, so in '1e' the 'e' stays and
  // is refused just below as glued to the number.
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
    if (q < text_.size() && is_digit(text_[q])) {
      while (q < text_.size() && is_digit(text_[q])) ++q;
      p = q;
      real = true;
    }
  }
  if (p < text_.size() && is_ident_char(text_[p])) {
    // The text shown ends with the offending character: '2pi' reports '2p'.
    return fail(fmt::format("malformed number '{}'", text_.substr(begin, p + 1 - begin)), begin);
  }
  pos_ = p;
  return make(real ? Tok::Real : Tok::Integer, begin, p);
}

Token Lexer::next() {
  const std::size_t size = text_.size();
  if (stop_requested()) return fail("interrupted", pos_);
  for (;;) {
    while (pos_ < size) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        if (stop_requested()) return fail("interrupted", pos_);
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
        break;
      }
      ++pos_;
    }
    // The comment stops before its newline, so the next turn of the loop counts that line.
    if (pos_ + 1 < size && text_[pos_] == '/' && text_[pos_ + 1] == '/') {
      while (pos_ < size && text_[pos_] != '\n') ++pos_;
      continue;
    }
    break;
  }
  if (pos_ >= size) return Token{Tok::End, {}, line_, size};
  const std::size_t begin = pos_;
  const char c = text_[pos_];
  if (is_ident_start(c)) {
    while (pos_ < size && is_ident_char(text_[pos_])) ++pos_;
    return make(Tok::Ident, begin, pos_);
  }
  if (is_digit(c) || c == '.') return number(begin);
  const auto one = [&](Tok kind) {
    ++pos_;
    return make(kind, begin, pos_);
  };
  switch (c) {
    case ';': return one(Tok::Semicolon);
    case ',': return one(Tok::Comma);
    case '(': return one(Tok::LParen);
    case ')': return one(Tok::RParen);
    case '[': return one(Tok::LBracket);
    case ']': return one(Tok::RBracket);
    case '{': return one(Tok::LBrace);
    case '}': return one(Tok::RBrace);
    case '+': return one(Tok::Plus);
    case '*': return one(Tok::Star);
    case '/': return one(Tok::Slash);
    case '^': return one(Tok::Caret);
    case '-':
      if (pos_ + 1 < size && text_[pos_ + 1] == '>') {
        pos_ += 2;
        return make(Tok::Arrow, begin, pos_);
      }
      return one(Tok::Minus);
    case '=':
      // Only '==' exists; a single '=' is an error.
      if (pos_ + 1 < size && text_[pos_ + 1] == '=') {
        pos_ += 2;
        return make(Tok::EqEq, begin, pos_);
      }
      return fail("unexpected character '='", begin);
    case '"': {
      std::size_t p = pos_ + 1;
      while (p < size && text_[p] != '"' && text_[p] != '\n') ++p;
      if (p >= size || text_[p] != '"') return fail("unterminated string", begin);
      pos_ = p + 1;
      return Token{Tok::String, text_.substr(begin + 1, p - begin - 1), line_, begin};
    }
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  // Printable ASCII is shown as the character, anything else as a hex byte.
  if (byte >= 0x20 && byte < 0x7f) return fail(fmt::format("unexpected character '{}'", c), begin);
  return fail(fmt::format("unexpected byte 0x{:02x}", byte), begin);
}

}  // namespace kq::qasm
