/*
 * Translates failures from the compiler, router and code libraries into binding Errors, handing
 * interrupted routing back as the pending host exception.
 */
#include "bind/error.h"

#include "kq/compiler/compile_error.h"
#include "kq/ir/base/failure.h"
#include "kq/qec/codes.h"
#include "kq/router/routing_result.h"

namespace kq::bind {

std::unexpected<Error> compile_error(const kq::compiler::CompileError& e) { return core_error(e.to_error()); }

std::unexpected<Error> router_error(const kq::router::RouterError& e) {
  if (e.kind == kq::router::RouterError::Kind::Interrupted) return pending();
  return runtime_error(e.message());
}

std::unexpected<Error> code_error(kq::qec::CodeError e) {
  // Only the Refused kind leaves through kq::stop; every other kind falls through to a MemoryError
  // carrying the same message.
  if (e.kind == kq::qec::CodeError::Kind::Refused) kq::stop(std::move(e.message));
  return std::unexpected(Error{ErrorKind::Memory, std::move(e.message)});
}

}  // namespace kq::bind
