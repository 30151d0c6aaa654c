#pragma once
// Instances of the module's classes: the object header, the borrow flag and the owned
// core value, plus the guards that borrow it for one call.
#include <new>
#include <type_traits>
#include <utility>

#include "bind/borrow_flag.h"
#include "bind/error.h"
#include "bind/python.h"

namespace kq::bind {

/// Layout of every instance whose core value is a `Core`.
template <class Core>
struct Object {
  // CAUTION: CPython's allocator aligns objects to 16 bytes only.
  static_assert(alignof(Core) <= 16, "core values of Python objects need at most 16-byte alignment");
  PyObject_HEAD
  BorrowFlag flag;
  alignas(Core) unsigned char storage[sizeof(Core)];

  Core& core() noexcept { return *std::launder(reinterpret_cast<Core*>(storage)); }
};

/// Maps a core type to the binding class that owns it: specialised for each class (see
/// the class headers <area>/<class>.h) so that bodies can take and return plain core values.
template <class Core>
struct ClassOf {};

template <class T>
concept BoundCore = requires { typename ClassOf<std::remove_cvref_t<T>>::type; };

template <class Core>
Object<Core>* as_object(PyObject* o) noexcept {
  return reinterpret_cast<Object<Core>*>(o);
}

/// A borrow of an instance for the duration of one call: shared (queries) or exclusive
/// (mutating methods). Holds a reference to the instance until released.
template <class Core, bool Exclusive>
class Borrow {
 public:
  static Result<Borrow> take(PyObject* o) {
    BorrowFlag& flag = as_object<Core>(o)->flag;
    if constexpr (Exclusive) {
      if (!flag.try_exclusive()) return runtime_error("Already borrowed");
    } else {
      if (!flag.try_share()) return runtime_error("Already mutably borrowed");
    }
    return Borrow(o);
  }
  Borrow(Borrow&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  Borrow& operator=(Borrow&&) = delete;
  ~Borrow() {
    if (!obj_) return;
    if constexpr (Exclusive) as_object<Core>(obj_)->flag.release_exclusive();
    else as_object<Core>(obj_)->flag.release_shared();
    Py_DECREF(obj_);
  }
  std::conditional_t<Exclusive, Core&, const Core&> get() const noexcept { return as_object<Core>(obj_)->core(); }

 private:
  explicit Borrow(PyObject* o) noexcept : obj_(Py_NewRef(o)) {}
  PyObject* obj_;
};

template <class Core>
using SharedBorrow = Borrow<Core, false>;
template <class Core>
using ExclusiveBorrow = Borrow<Core, true>;

/// Allocates an instance of `type` and moves `core` into it (borrow flag free).
/// nullptr with a Python error set when allocation fails; `core` is then dropped.
template <class Core>
PyObject* new_instance(PyTypeObject* type, Core&& core) {
  PyObject* o = type->tp_alloc(type, 0);
  if (!o) return nullptr;
  auto* obj = as_object<Core>(o);
  new (&obj->flag) BorrowFlag();
  new (obj->storage) Core(std::move(core));
  return o;
}

/// Deallocator shared by all classes: drops the core value, then frees the object.
template <class Core>
void dealloc_instance(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  auto* obj = as_object<Core>(o);
  obj->core().~Core();
  obj->flag.~BorrowFlag();
  type->tp_free(o);
  Py_DECREF(type);
}

}  // namespace kq::bind
