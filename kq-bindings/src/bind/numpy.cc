/*
 * Moves data between core buffers and NumPy arrays through the NumPy C API, whose function table
 * load_api finds lazily. hand_off_buffer wraps an outgoing buffer in a BufferOwner that becomes
 * the array's base, so the buffer's release callback runs when the last view is gone; live_owners
 * counts the owners still alive. read_array checks an incoming array's dimension count and dtype
 * and records its data pointer, shape, strides and contiguity without copying. hand_off_buffer,
 * read_only_view_2d, rows_to_array and read_array each call load_api before their first API use.
 */
#include "bind/numpy.h"

#include <atomic>

#include "bind/boundary.h"
#include "kq/ir/base/failure.h"

// The API table is filled by load_api() below, not by import_array().
#define PY_ARRAY_UNIQUE_SYMBOL kq_numpy_api
#define NO_IMPORT_ARRAY
#include <numpy/arrayobject.h>

// The table stays null until try_load_api installs one, and a non-null table is what lets load_api
// skip every later load.
NPY_API_SYMBOL_ATTRIBUTE void** PyArray_API = nullptr;
NPY_API_SYMBOL_ATTRIBUTE int PyArray_RUNTIME_VERSION = 0;

namespace kq::bind {
namespace {

// Raised when a BufferOwner takes its buffer and lowered in its dealloc; relaxed ordering is
// enough for a counter that is only read for leak checks.
std::atomic<std::size_t> live_owners{0};

int type_number(Elem e) {
  switch (e) {
    case Elem::Complex128: return NPY_CDOUBLE;
    case Elem::Complex64: return NPY_CFLOAT;
    case Elem::Float64: return NPY_DOUBLE;
    case Elem::UInt8: return NPY_UINT8;
    case Elem::UInt64: return NPY_UINT64;
  }
  return NPY_NOTYPE;
}

// Rows follow the Elem enumeration's order, and any ndim other than 2 uses the 1-D name: Float64
// with ndim 2 gives "ndarray[float64, ndim=2]".
const char* kind_name(Elem e, int ndim) {
  static constexpr const char* names[5][2] = {
      {"ndarray[complex128, ndim=1]", "ndarray[complex128, ndim=2]"},
      {"ndarray[complex64, ndim=1]", "ndarray[complex64, ndim=2]"},
      {"ndarray[float64, ndim=1]", "ndarray[float64, ndim=2]"},
      {"ndarray[uint8, ndim=1]", "ndarray[uint8, ndim=2]"},
      {"ndarray[uint64, ndim=1]", "ndarray[uint64, ndim=2]"},
  };
  return names[static_cast<int>(e)][ndim == 2 ? 1 : 0];
}

// Major version of the installed NumPy, by numpy.lib.NumpyVersion; -1 on failure.
long numpy_major() {
  // Every step returns -1 on failure and leaves that step's Python exception set, which load_api
  // then inspects; PyLong_AsLong also yields -1 on error.
  Ref numpy(PyImport_ImportModule("numpy"));
  if (!numpy) return -1;
  Ref version(PyObject_GetAttrString(numpy.get(), "__version__"));
  Ref lib(PyImport_ImportModule("numpy.lib"));
  if (!version || !lib) return -1;
  Ref parsed(PyObject_CallMethod(lib.get(), "NumpyVersion", "O", version.get()));
  if (!parsed) return -1;
  Ref major(PyObject_GetAttrString(parsed.get(), "major"));
  if (!major) return -1;
  return PyLong_AsLong(major.get());
}

bool try_load_api() {
  const long major = numpy_major();
  if (major < 0) return false;
  // NumPy 2 moved the multiarray module under numpy._core, so the major version selects the import
  // path.
  Ref mod(PyImport_ImportModule(major >= 2 ? "numpy._core.multiarray" : "numpy.core.multiarray"));
  if (!mod) return false;
  Ref capsule(PyObject_GetAttrString(mod.get(), "_ARRAY_API"));
  if (!capsule || !PyCapsule_CheckExact(capsule.get())) return false;
  auto** table = static_cast<void**>(PyCapsule_GetPointer(capsule.get(), nullptr));
  if (!table) return false;
  void** previous = PyArray_API;
  // The check functions are called through the new table, so it is installed first and restored to
  // the previous value when the runtime's ABI version exceeds the compiled one or its feature
  // version falls below the compiled feature version.
  PyArray_API = table;
  // The same ABI checks NumPy's own import performs.
  if (NPY_VERSION < PyArray_GetNDArrayCVersion() ||
      NPY_FEATURE_VERSION > static_cast<int>(PyArray_GetNDArrayCFeatureVersion())) {
    PyArray_API = previous;
    return false;
  }
  // Recorded for NumPy header macros whose behaviour depends on the runtime version.
  PyArray_RUNTIME_VERSION = static_cast<int>(PyArray_GetNDArrayCFeatureVersion());
  return true;
}

// Once per process, on first use; a failed load is tried again by the next call. An
// interrupt, exit or MemoryError that comes up meanwhile (Ctrl-C while NumPy imports) is
// not a missing NumPy: it ends the call as it is, as conversions let them through.
void load_api() {
  if (PyArray_API) return;
  if (!try_load_api()) {
    continue_internal_failure_if_any();
    // For example, an ImportError from an absent NumPy is cleared here and replaced by the
    // internal failure, while KeyboardInterrupt, SystemExit and MemoryError propagate through the
    // throw.
    if (PyErr_Occurred() &&
        (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError))) {
      throw PythonErrorSet{};
    }
    PyErr_Clear();
    kq::stop("Failed to access NumPy array API capsule");
  }
}

struct BufferOwner {
  PyObject_HEAD
  void* ctx;
  void (*release)(void*);
};

void owner_dealloc(PyObject* o) {
  auto* self = reinterpret_cast<BufferOwner*>(o);
  // tp_alloc zeroes the object, so an owner freed before its fields are set calls no callback.
  if (self->release) self->release(self->ctx);
  live_owners.fetch_sub(1, std::memory_order_relaxed);
  PyTypeObject* type = Py_TYPE(o);
  type->tp_free(o);
  // Instances of a heap type hold a reference to that type, which is dropped only after the memory
  // is freed.
  Py_DECREF(type);
}

PyTypeObject* owner_type() {
  static PyTypeObject* type = nullptr;
  if (type) return type;
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(owner_dealloc)},
      {Py_tp_doc, const_cast<char*>("Owns a buffer of _kq_core viewed by NumPy arrays.")},
      {0, nullptr},
  };
  static PyType_Spec spec = {"_kq_core.BufferOwner", sizeof(BufferOwner), 0, Py_TPFLAGS_DEFAULT, slots};
  PyObject* made_type = PyType_FromSpec(&spec);
  if (!made_type) return nullptr;
  // If another call cached a type while PyType_FromSpec ran, the new type is dropped so that one
  // type is handed out; a failed creation returns null and is tried again on the next call.
  if (type) {
    Py_DECREF(made_type);
    return type;
  }
  type = reinterpret_cast<PyTypeObject*>(made_type);
  return type;
}

}  // namespace

std::size_t live_buffer_owners() noexcept { return live_owners.load(std::memory_order_relaxed); }

PyObject* hand_off_buffer(void* data, std::size_t n, Elem elem, void* ctx, void (*release)(void*)) {
  try {
    load_api();
  } catch (...) {
    // No owner exists yet to release the buffer, so the callback runs here before the exception
    // continues.
    release(ctx);
    throw;
  }
  PyTypeObject* otype = owner_type();
  PyObject* owner = otype ? otype->tp_alloc(otype, 0) : nullptr;
  if (!owner) {
    release(ctx);
    PyErr_Clear();
    kq::stop("Failed to create slice container");
  }
  auto* o = reinterpret_cast<BufferOwner*>(owner);
  o->ctx = ctx;
  o->release = release;
  // From here on the owner holds the buffer: each failure below drops the owner, and its dealloc
  // runs release(ctx).
  live_owners.fetch_add(1, std::memory_order_relaxed);
  // An empty buffer still needs a data pointer, or NumPy would allocate one itself.
  alignas(16) static unsigned char empty[16];
  PyArray_Descr* descr = PyArray_DescrFromType(type_number(elem));
  if (!descr) {
    Py_DECREF(owner);
    api_call_failed();
  }
  npy_intp dims[1] = {static_cast<npy_intp>(n)};
  // One stride equal to the element size (16 bytes for complex128, 1 for uint8) makes the array
  // contiguous; `data` is null for an empty vector, so `empty` is used in its place.
  npy_intp strides[1] = {static_cast<npy_intp>(PyDataType_ELSIZE(descr))};
  PyObject* array = PyArray_NewFromDescr(&PyArray_Type, descr, 1, dims, strides, data ? data : empty,
                                         NPY_ARRAY_WRITEABLE, nullptr);
  if (!array) {
    Py_DECREF(owner);
    api_call_failed();
  }
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) < 0) {  // steals owner
    Py_DECREF(array);
    api_call_failed();
  }
  return array;
}

PyObject* read_only_view_2d(void* data, std::size_t rows, std::size_t cols, PyObject* base) {
  load_api();
  PyArray_Descr* descr = PyArray_DescrFromType(NPY_CDOUBLE);
  if (!descr) api_call_failed();
  npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
  // A complex128 element is 16 bytes, so 3 columns give strides of 48 and 16 bytes.
  npy_intp strides[2] = {static_cast<npy_intp>(16 * cols), 16};
  PyObject* array = PyArray_NewFromDescr(&PyArray_Type, descr, 2, dims, strides, data, NPY_ARRAY_WRITEABLE, nullptr);
  if (!array) api_call_failed();
  auto* a = reinterpret_cast<PyArrayObject*>(array);
  if (PyArray_SetBaseObject(a, Py_NewRef(base)) < 0) {  // steals the new reference
    Py_DECREF(array);
    api_call_failed();
  }
  PyArray_CLEARFLAGS(a, NPY_ARRAY_WRITEABLE);
  return array;
}

PyObject* reshape_2d(PyObject* array, std::size_t rows, std::size_t cols) {
  npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
  PyArray_Dims shape = {dims, 2};
  PyObject* view = PyArray_Newshape(reinterpret_cast<PyArrayObject*>(array), &shape, NPY_CORDER);
  // The view references `array`, so dropping the input reference here keeps the buffer alive
  // through the view; the input is consumed whether or not the view was made.
  Py_DECREF(array);
  return made(view);
}

Result<Owned> hand_off_column_major(std::vector<std::complex<double>>&& entries, std::size_t dim) {
  // With dim 2 and entries [a00, a10, a01, a11], the C-order reading puts entries[i*2+j], which is
  // element (j, i), at [i][j], so the transpose indexes element (r, c).
  const Ref by_column(reshape_2d(hand_off(std::move(entries)), dim, dim));
  Ref transposed(PyObject_CallMethod(by_column.get(), "transpose", nullptr));
  if (!transposed) return pending();
  // The transposed view is checked to be a 2-D complex128 array before its reference is released
  // into Owned; by_column's reference drops on return, and transposed keeps the buffer alive.
  auto checked = read_array(transposed.get(), Elem::Complex128, 2);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return Owned{transposed.release()};
}

std::complex<double> element_at(const ArrayArg<std::complex<double>, 2>& a, std::size_t r, std::size_t c) {
  std::complex<double> v;  // NumPy arrays need not be aligned
  // Byte offset r*stride0 + c*stride1: in a C-order 3x3 complex128 array (strides 48 and 16),
  // element (1, 2) sits at 48 + 32 = 80.
  std::memcpy(&v,
              static_cast<const unsigned char*>(a.data()) + static_cast<std::ptrdiff_t>(r) * a.stride_bytes(0) +
                  static_cast<std::ptrdiff_t>(c) * a.stride_bytes(1),
              sizeof v);
  return v;
}

std::expected<PyObject*, RowLengthMismatch> rows_to_array(const std::vector<std::vector<double>>& rows) {
  load_api();
  // Every row is compared with the first row's length; rows of lengths 3, 3, 2 report {2, 2, 3},
  // and no rows give a 0x0 array.
  const std::size_t cols = rows.empty() ? 0 : rows[0].size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != cols) return std::unexpected(RowLengthMismatch{r, rows[r].size(), cols});
  }
  npy_intp dims[2] = {static_cast<npy_intp>(rows.size()), static_cast<npy_intp>(cols)};
  PyObject* array = made(PyArray_SimpleNew(2, dims, NPY_DOUBLE));
  auto* out = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
  // PyArray_SimpleNew gives a C-contiguous buffer, so the rows are copied one after another.
  for (const auto& row : rows) out = std::copy(row.begin(), row.end(), out);
  return array;
}

std::unexpected<Error> not_contiguous() { return value_error("The given array is not contiguous"); }

Result<ArrayInfo> read_array(PyObject* o, Elem elem, int ndim) {
  load_api();
  if (!PyArray_Check(o)) return cannot_convert(o, kind_name(elem, ndim));
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if (PyArray_NDIM(a) != ndim) return cannot_convert(o, kind_name(elem, ndim));
  // The wanted descriptor is a new reference and is dropped right after the comparison;
  // descriptors are compared for equivalence, not identity.
  PyArray_Descr* want = PyArray_DescrFromType(type_number(elem));
  if (!want) api_call_failed();
  const bool same = PyArray_EquivTypes(PyArray_DESCR(a), want);
  Py_DECREF(want);
  if (!same) return cannot_convert(o, kind_name(elem, ndim));
  ArrayInfo info;
  // The held reference keeps the recorded data pointer valid for the whole call.
  info.array = Ref(Py_NewRef(o));
  info.data = PyArray_DATA(a);
  for (int d = 0; d < ndim; ++d) {
    info.shape[static_cast<std::size_t>(d)] = static_cast<std::size_t>(PyArray_DIM(a, d));
    info.strides[static_cast<std::size_t>(d)] = static_cast<std::ptrdiff_t>(PyArray_STRIDE(a, d));
  }
  // Either memory order counts, so ArrayArg::span reads a Fortran-ordered array column by column.
  info.contiguous = PyArray_IS_C_CONTIGUOUS(a) || PyArray_IS_F_CONTIGUOUS(a);
  return info;
}

}  // namespace kq::bind
