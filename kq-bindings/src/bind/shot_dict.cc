#include "bind/shot_dict.h"

#include "bind/ref.h"
#include "kq/ir/base/bitstring.h"
#include "kq/ir/base/interrupt.h"

namespace kq::bind {

Result<Owned> shot_dict(const kq::OutcomeCounts& counts) {
  Ref dict(made(PyDict_New()));
  const auto n = static_cast<Py_ssize_t>(counts.n);
  kq::InterruptPoll poll(4096);
  for (const kq::OutcomeCount& e : counts.entries) {
    if (poll.stop()) return pending();
    // An ASCII str is its own key buffer: the characters are written in place, once.
    Ref key(made(PyUnicode_New(n, 127)));
    if (n > 0) kq::write_bitstring(e.index, counts.n, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(key.get())));
    Ref count(made(PyLong_FromUnsignedLongLong(e.count)));
    if (PyDict_SetItem(dict.get(), key.get(), count.get()) < 0) api_call_failed();
  }
  return Owned{dict.release()};
}

}  // namespace kq::bind
