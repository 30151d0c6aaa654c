#pragma once
// Tokens of OpenQASM 2 text, cut on demand from one view of the whole program: no token
// owns memory, so reading a large file allocates nothing per character or token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kq/ir/base/interrupt.h"

namespace kq::qasm {

enum class Tok : std::uint8_t {
  End, Error,
  Ident, Integer, Real, String,
  Semicolon, Comma, LParen, RParen, LBracket, RBracket, LBrace, RBrace,
  Plus, Minus, Star, Slash, Caret, Arrow, EqEq,
};

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  ///< the token's characters (a string without its quotes)
  std::uint32_t line = 1;
  std::size_t offset = 0;  ///< of the first character
};

/// How a token is named in messages: "'name'" for words and symbols, "end of input".
std::string describe(const Token& t);

class Lexer {
 public:
  /// With `interruptible`, a host's request to stop ends the tokens (see interrupted()).
  Lexer(std::string_view text, bool interruptible) : text_(text), interruptible_(interruptible) {}

  /// The next token. `//` comments and white space (CR included) are skipped; an
  /// unknown character gives an Error token whose message is error().
  Token next();

  const std::string& error() const { return error_; }
  std::uint32_t line() const { return line_; }
  /// True once the Error token was the host's request to stop rather than the text's fault.
  bool interrupted() const { return interrupted_; }

 private:
  Token make(Tok kind, std::size_t begin, std::size_t end) const {
    return Token{kind, text_.substr(begin, end - begin), line_, begin};
  }
  Token fail(std::string message, std::size_t at);
  Token number(std::size_t begin);
  bool stop_requested();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::string error_;
  bool interruptible_;
  bool interrupted_ = false;
  InterruptPoll poll_{1024};
};

}  // namespace kq::qasm
