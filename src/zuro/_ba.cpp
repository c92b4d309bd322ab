// The extension module zuro._ba: index conversion, the bitarray type (one bit_array_t per
// instance), bitarray_factory, and the module's create and exec steps.  All state is
// process-wide: the module is made once, in one interpreter, and never unloaded.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>

// The array interface is loaded only to check that a compatible NumPy is present.  The feature
// level is pinned at 1.23 (the NumPy 2 headers' default, which later headers may raise), so the
// module loads under NumPy 1.23 and every later release.
#define NPY_NO_DEPRECATED_API NPY_1_23_API_VERSION
#define NPY_TARGET_VERSION NPY_1_23_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include "bit_array.h"

static_assert(sizeof(unsigned long long) == sizeof(uint64_t), "64-bit conversions");

namespace {

constexpr const char kQualifiedName[] = "zuro._ba";

// ---- process-wide state -------------------------------------------------------------------

// Everything the module keeps between calls, in one place.  Lifetime: filled while the module is
// first created and executed, in the one interpreter allowed to load it, and then kept, strong
// references included, until the process ends: the module cannot be re-initialised and has no
// free function, so nothing is released at interpreter finalisation.  A failed execution drops
// `module` only, so that a later import starts again from the create step.
struct ModuleState {
  PyObject* module = nullptr;         // the one module object, once executed
  int64_t interpreter = -1;           // the interpreter that first created it
  PyTypeObject* bool_type = nullptr;  // builtins.bool as found at import
  PyObject* zero = nullptr;           // cached 0 and 1 returned by item reads
  PyObject* one = nullptr;
  PyObject* vec_name = nullptr;  // "vec", interned for keyword matching
};
ModuleState g_state;

// ---- exceptions across interpreter versions ---------------------------------------------

struct SavedError {
#if PY_VERSION_HEX >= 0x030C0000
  PyObject* exc = nullptr;
  void save() { exc = PyErr_GetRaisedException(); }
  void restore() { PyErr_SetRaisedException(exc); }
#else
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  void save() { PyErr_Fetch(&type, &value, &tb); }
  void restore() { PyErr_Restore(type, value, tb); }
#endif
};

// The pending exception as one normalised object carrying its traceback (new reference).
PyObject* take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr) {
    PyException_SetTraceback(value, tb);
    Py_DECREF(tb);
  }
  Py_XDECREF(type);
  return value;
#endif
}

void raise_exception(PyObject* exc) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exc);
#else
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc));
  Py_INCREF(type);
  PyErr_Restore(type, exc, PyException_GetTraceback(exc));
#endif
}

// Replaces the pending exception with `type`(message), keeping the old one as its context.
void replace_exception(PyObject* type, const char* message) {
  PyObject* cause = take_exception();
  PyErr_SetString(type, message);
  PyObject* replacement = take_exception();
  PyException_SetContext(replacement, cause);  // steals cause
  raise_exception(replacement);
}

// ---- index and count conversion -----------------------------------------------------------

int long_to_u64(PyObject* obj, uint64_t* out) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (overflow == 0) {
    if (v == -1 && PyErr_Occurred()) return -1;
    if (v >= 0) {
      *out = static_cast<uint64_t>(v);
      return 0;
    }
  } else if (overflow > 0) {
    // 2^63 .. 2^64-1 fit; larger values get the interpreter's own OverflowError.
    const unsigned long long u = PyLong_AsUnsignedLongLong(obj);
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return -1;
    *out = u;
    return 0;
  }
  PyErr_SetString(PyExc_OverflowError, "can't convert negative value to uint64_t");
  return -1;
}

// One rule for counts and indices: ints by value, anything else through its __int__.
int to_u64(PyObject* obj, uint64_t* out) {
  if (PyLong_Check(obj)) return long_to_u64(obj, out);
  PyNumberMethods* nb = Py_TYPE(obj)->tp_as_number;
  if (nb == nullptr || nb->nb_int == nullptr) {
    PyErr_SetString(PyExc_TypeError, "an integer is required");
    return -1;
  }
  PyObject* r = nb->nb_int(obj);
  if (r == nullptr) return -1;
  if (!PyLong_CheckExact(r)) {
    if (!PyLong_Check(r)) {
      PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", "int", "int",
                   Py_TYPE(r)->tp_name);
      Py_DECREF(r);
      return -1;
    }
    if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                         "__int__ returned non-int (type %.200s).  The ability to return an "
                         "instance of a strict subclass of int is deprecated, and may be "
                         "removed in a future version of Python.",
                         Py_TYPE(r)->tp_name) < 0) {
      Py_DECREF(r);
      return -1;
    }
  }
  const int rc = long_to_u64(r, out);
  Py_DECREF(r);
  return rc;
}

// ---- the bitarray type --------------------------------------------------------------------

struct BitArrayObject {
  PyObject_HEAD bit_array_t* ba;
  uint64_t size;
};

extern PyTypeObject BitArrayType;

inline BitArrayObject* as_bitarray(PyObject* self) {
  return reinterpret_cast<BitArrayObject*>(self);
}

// An instance of `type` with a fresh record of n zero bits; MemoryError when the record cannot
// be made, so no instance ever lacks one.
PyObject* make_bitarray(PyTypeObject* type, uint64_t n) {
  bit_array_t* ba = bit_array_create(n);
  if (ba == nullptr) return PyErr_NoMemory();
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) {
    bit_array_free(ba);
    return nullptr;
  }
  as_bitarray(self)->ba = ba;
  as_bitarray(self)->size = n;
  return self;
}

PyObject* bitarray_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  static const char* kwlist[] = {"n", nullptr};
  PyObject* n_obj;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:bitarray", const_cast<char**>(kwlist), &n_obj))
    return nullptr;
  uint64_t n;
  if (to_u64(n_obj, &n) < 0) return nullptr;
  return make_bitarray(type, n);
}

void bitarray_dealloc(PyObject* self) {
  BitArrayObject* o = as_bitarray(self);
  if (o->ba != nullptr) {
    // An instance often goes while an exception propagates (a frame being unwound); the
    // release is bracketed so that exception survives it untouched.
    SavedError saved;
    saved.save();
    bit_array_free(o->ba);
    o->ba = nullptr;
    saved.restore();
  }
  Py_TYPE(self)->tp_free(self);
}

int check_index(const BitArrayObject* o, uint64_t i) {
  if (i < o->size) return 0;
  PyErr_SetString(PyExc_IndexError, "bitarray index out of range");
  return -1;
}

PyObject* bitarray_getitem(PyObject* self, PyObject* key) {
  BitArrayObject* o = as_bitarray(self);
  uint64_t i;
  if (to_u64(key, &i) < 0 || check_index(o, i) < 0) return nullptr;
  PyObject* r = bit_array_get_bit(o->ba, i) ? g_state.one : g_state.zero;
  Py_INCREF(r);
  return r;
}

int bitarray_setitem(PyObject* self, PyObject* key, PyObject* value) {
  if (value == nullptr) {
    PyErr_Format(PyExc_NotImplementedError, "Subscript deletion not supported by %.200s",
                 Py_TYPE(self)->tp_name);
    return -1;
  }
  BitArrayObject* o = as_bitarray(self);
  uint64_t i;
  if (to_u64(key, &i) < 0) return -1;
  int set;
  if (value == Py_True) {
    set = 1;
  } else if (value == Py_False || value == Py_None) {
    set = 0;
  } else {
    // The type is bound before the import checks find builtins.bool; an instance made from a
    // module whose import then failed still gets a sound check.
    PyTypeObject* bool_type = g_state.bool_type != nullptr ? g_state.bool_type : &PyBool_Type;
    if (Py_TYPE(value) != bool_type) {
      PyErr_Format(PyExc_TypeError,
                   "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", "v",
                   bool_type->tp_name, Py_TYPE(value)->tp_name);
      return -1;
    }
    set = PyObject_IsTrue(value);
    if (set < 0) return -1;
  }
  if (check_index(o, i) < 0) return -1;
  if (set)
    bit_array_set_bit(o->ba, i);
  else
    bit_array_clear_bit(o->ba, i);
  return 0;
}

// Iteration, list(), unpacking and `in` arrive here; a derived class's item read is honoured.
PyObject* bitarray_sq_item(PyObject* self, Py_ssize_t i) {
  PyObject* key = PyLong_FromSsize_t(i);
  if (key == nullptr) return nullptr;
  PyObject* r = PyObject_GetItem(self, key);
  Py_DECREF(key);
  return r;
}

PyObject* bitarray_str(PyObject* self) {
  BitArrayObject* o = as_bitarray(self);
  if (o->size == 0) return PyUnicode_New(0, 127);
  if (o->size >= static_cast<uint64_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
  // A compact ASCII str holds size + 1 bytes, its own terminator included: exactly what
  // bit_array_to_str writes, so the digits go straight into the result.
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(o->size), 127);
  if (s == nullptr) return nullptr;
  bit_array_to_str(o->ba, reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(s)));
  return s;
}

constexpr const char kNoReduce[] = "no default __reduce__ due to non-trivial __cinit__";

PyObject* bitarray_reduce(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, kNoReduce);
  return nullptr;
}

PyObject* bitarray_setstate(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, kNoReduce);
  return nullptr;
}

// Installed on the type by the exec step, not listed in tp_methods (see install_pickling).
PyMethodDef g_reduce_def = {"__reduce__", bitarray_reduce, METH_NOARGS, nullptr};
PyMethodDef g_setstate_def = {"__setstate__", bitarray_setstate, METH_O, nullptr};

PyMappingMethods g_bitarray_mapping = {
    nullptr,           // mp_length: the type has no length
    bitarray_getitem,  // mp_subscript
    bitarray_setitem,  // mp_ass_subscript
};

PySequenceMethods g_bitarray_sequence = {
    nullptr,           // sq_length
    nullptr,           // sq_concat
    nullptr,           // sq_repeat
    bitarray_sq_item,  // sq_item
    nullptr,          nullptr, nullptr, nullptr, nullptr, nullptr,
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
PyTypeObject BitArrayType = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "zuro._ba.bitarray";
  t.tp_basicsize = sizeof(BitArrayObject);
  t.tp_dealloc = bitarray_dealloc;
  t.tp_as_sequence = &g_bitarray_sequence;
  t.tp_as_mapping = &g_bitarray_mapping;
  t.tp_str = bitarray_str;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  t.tp_new = bitarray_new;
  return t;
}();
#pragma GCC diagnostic pop

// ---- bitarray_factory ---------------------------------------------------------------------

int factory_argument_count_error(Py_ssize_t given) {
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
               "bitarray_factory", "exactly", Py_ssize_t{1}, "", given);
  return -1;
}

bool is_vec(PyObject* name) {
  return name == g_state.vec_name || PyUnicode_Compare(name, g_state.vec_name) == 0;
}

int parse_factory_args(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** vec) {
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  if (nargs > 1) return factory_argument_count_error(nargs);
  Py_ssize_t vec_kw = -1;
  for (Py_ssize_t k = 0; k < nkw && vec_kw < 0; ++k)
    if (is_vec(PyTuple_GET_ITEM(kwnames, k))) vec_kw = k;
  if (nargs == 0 && vec_kw < 0) return factory_argument_count_error(0);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, k);
    if (!is_vec(name)) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                   "bitarray_factory", name);
      return -1;
    }
    if (nargs == 1) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                   "bitarray_factory", name);
      return -1;
    }
  }
  // Keyword values follow the positional ones in a vectorcall.
  *vec = nargs == 1 ? args[0] : args[nargs + vec_kw];
  return 0;
}

PyObject* bitarray_factory(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* vec;
  if (parse_factory_args(args, nargs, kwnames, &vec) < 0) return nullptr;
  const Py_ssize_t n = PyObject_Length(vec);
  if (n < 0) return nullptr;
  PyObject* result = make_bitarray(&BitArrayType, static_cast<uint64_t>(n));
  if (result == nullptr) return nullptr;
  bit_array_t* ba = as_bitarray(result)->ba;
  const bool is_list = PyList_CheckExact(vec);
  const bool is_tuple = PyTuple_CheckExact(vec);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item;
    bool owned = false;
    // A truth test may run Python code that shrinks a list, so its size is read every time.
    if (is_list && i < PyList_GET_SIZE(vec)) {
      item = PyList_GET_ITEM(vec, i);
    } else if (is_tuple && i < PyTuple_GET_SIZE(vec)) {
      item = PyTuple_GET_ITEM(vec, i);
    } else {
      PyObject* key = PyLong_FromSsize_t(i);
      if (key == nullptr) goto fail;
      item = PyObject_GetItem(vec, key);
      Py_DECREF(key);
      if (item == nullptr) goto fail;
      owned = true;
    }
    int truth;
    if (item == Py_True) {
      truth = 1;
    } else if (item == Py_False || item == Py_None) {
      truth = 0;
    } else {
      // Hold the element: its __bool__ may drop the list's reference to it.
      if (!owned) Py_INCREF(item);
      owned = true;
      truth = PyObject_IsTrue(item);
    }
    if (owned) Py_DECREF(item);
    if (truth < 0) goto fail;
    // i < n == size: the item write of True cannot fail here.
    if (truth) bit_array_set_bit(ba, static_cast<bit_index_t>(i));
  }
  return result;
fail:
  Py_DECREF(result);
  return nullptr;
}

constexpr const char kFactoryDoc[] =
    "Construct a bitarray from a vector\n"
    "\n"
    "    A value at a position in the vector is considered set if the value \n"
    "    evaluates True.\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    vec : object\n"
    "        An iterable\n"
    "\n"
    "    Returns\n"
    "    -------\n"
    "    bitarray\n"
    "    ";

PyMethodDef g_module_functions[] = {
    {"bitarray_factory",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bitarray_factory)),
     METH_FASTCALL | METH_KEYWORDS, kFactoryDoc},
    {nullptr, nullptr, 0, nullptr},
};

// ---- module creation ----------------------------------------------------------------------

int check_single_interpreter() {
  const int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (current == -1) return -1;
  if (g_state.interpreter == -1) {
    g_state.interpreter = current;
    return 0;
  }
  if (g_state.interpreter != current) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return -1;
  }
  return 0;
}

int copy_import_attribute(PyObject* import_info, PyObject* dict, const char* from, const char* to,
                          bool allow_none) {
  PyObject* value = PyObject_GetAttrString(import_info, from);
  if (value == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    return 0;
  }
  int rc = 0;
  if (allow_none || value != Py_None) rc = PyDict_SetItemString(dict, to, value);
  Py_DECREF(value);
  return rc;
}

PyObject* module_create(PyObject* import_info, PyModuleDef*) {
  if (check_single_interpreter() < 0) return nullptr;
  if (g_state.module != nullptr) {
    Py_INCREF(g_state.module);
    return g_state.module;
  }
  PyObject* name = PyObject_GetAttrString(import_info, "name");
  if (name == nullptr) return nullptr;
  PyObject* module = PyModule_NewObject(name);
  Py_DECREF(name);
  if (module == nullptr) return nullptr;
  PyObject* dict = PyModule_GetDict(module);
  if (copy_import_attribute(import_info, dict, "loader", "__loader__", true) < 0 ||
      copy_import_attribute(import_info, dict, "origin", "__file__", true) < 0 ||
      copy_import_attribute(import_info, dict, "parent", "__package__", true) < 0 ||
      copy_import_attribute(import_info, dict, "submodule_search_locations", "__path__", false) <
          0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

// ---- module execution ---------------------------------------------------------------------

// Adds an "init zuro._ba" entry, at the failing line of this file, to the pending traceback.
void add_init_traceback(PyObject* globals, int line) {
  SavedError saved;
  saved.save();
  PyCodeObject* code = PyCode_NewEmpty("src/zuro/_ba.cpp", "init zuro._ba", line);
  PyFrameObject* frame =
      code == nullptr ? nullptr : PyFrame_New(PyThreadState_Get(), code, globals, nullptr);
  Py_XDECREF(code);
  if (frame == nullptr) {
    PyErr_Clear();  // the original error matters more than the decoration
    saved.restore();
    return;
  }
  saved.restore();
  PyTraceBack_Here(frame);
  Py_DECREF(frame);
}

int warn_on_version_mismatch() {
  int major = 0, minor = 0;
  if (std::sscanf(Py_GetVersion(), "%d.%d", &major, &minor) != 2) return 0;
  if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return 0;
  return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                          "compile time Python version %d.%d of module '%.100s' %s runtime "
                          "version %d.%d",
                          PY_MAJOR_VERSION, PY_MINOR_VERSION, kQualifiedName, "does not match",
                          major, minor);
}

int prepare_constants() {
  if (g_state.zero == nullptr) g_state.zero = PyLong_FromLong(0);
  if (g_state.one == nullptr) g_state.one = PyLong_FromLong(1);
  if (g_state.vec_name == nullptr) g_state.vec_name = PyUnicode_InternFromString("vec");
  return g_state.zero && g_state.one && g_state.vec_name ? 0 : -1;
}

int register_in_sys_modules(PyObject* module) {
  PyObject* modules = PyImport_GetModuleDict();
  PyObject* present = PyDict_GetItemString(modules, kQualifiedName);
  if (present != nullptr) return 0;
  return PyDict_SetItemString(modules, kQualifiedName, module);
}

int check_builtin_names(PyObject* builtins) {
  for (const char* name : {"TypeError", "range", "ImportError"}) {
    PyObject* value = PyObject_GetAttrString(builtins, name);
    if (value == nullptr) {
      if (PyErr_ExceptionMatches(PyExc_AttributeError))
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
      return -1;
    }
    Py_DECREF(value);
  }
  return 0;
}

// True when the attribute `name` of `type` is the one every object inherits.
int is_object_default(PyObject* type, const char* name) {
  PyObject* own = PyObject_GetAttrString(type, name);
  if (own == nullptr) return -1;
  PyObject* inherited =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type), name);
  if (inherited == nullptr) {
    Py_DECREF(own);
    return -1;
  }
  const int same = own == inherited;
  Py_DECREF(own);
  Py_DECREF(inherited);
  return same;
}

int set_type_method(PyTypeObject* type, PyMethodDef* def) {
  PyObject* descr = PyDescr_NewMethod(type, def);
  if (descr == nullptr) return -1;
  const int rc = PyDict_SetItemString(type->tp_dict, def->ml_name, descr);
  Py_DECREF(descr);
  return rc;
}

// A static type's attributes cannot be assigned from Python, so the two pickling refusals go
// into its dictionary directly, and only while nothing has replaced the inherited defaults.
int install_pickling(PyTypeObject* type) {
  PyObject* t = reinterpret_cast<PyObject*>(type);
  int rc = is_object_default(t, "__reduce_ex__");
  if (rc > 0) rc = is_object_default(t, "__reduce__");
  if (rc > 0) {
    if (set_type_method(type, &g_reduce_def) < 0 || set_type_method(type, &g_setstate_def) < 0)
      rc = -1;
    else
      PyType_Modified(type);
  }
  if (rc < 0) {
    PyObject* cause = PyErr_Occurred() ? take_exception() : nullptr;
    PyErr_Format(PyExc_RuntimeError, "Unable to initialize pickling for %.200s", type->tp_name);
    if (cause != nullptr) {
      PyObject* exc = take_exception();
      PyException_SetContext(exc, cause);  // steals cause
      raise_exception(exc);
    }
    return -1;
  }
  return 0;
}

enum class LargerSize { kWarn, kAccept };

struct TypeCheck {
  const char* name;
  Py_ssize_t size;       // sizeof the struct this module was compiled against
  Py_ssize_t alignment;  // alignof that struct
  LargerSize larger;
};

template <typename T>
constexpr TypeCheck check_of(const char* name, LargerSize larger) {
  return {name, sizeof(T), alignof(T), larger};
}

// Imports `module_name`.`name`, which must be a type whose instances are at least as large as
// the struct this module was compiled against.
PyTypeObject* import_type(PyObject* module, const char* module_name, const TypeCheck& check) {
  PyObject* obj = PyObject_GetAttrString(module, check.name);
  if (obj == nullptr) return nullptr;
  if (!PyType_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "%.200s.%.200s is not a type object", module_name, check.name);
    Py_DECREF(obj);
    return nullptr;
  }
  const PyTypeObject* type = reinterpret_cast<PyTypeObject*>(obj);
  // A struct of a variable-size type (an int's digits) declares one item, padded to the
  // struct's alignment, while the type's basic size stops where the items begin.
  Py_ssize_t smallest = type->tp_basicsize;
  if (type->tp_itemsize > 0)
    smallest += (type->tp_itemsize + check.alignment - 1) / check.alignment * check.alignment;
  const char* report =
      "%.200s.%.200s size changed, may indicate an incompatible build. "
      "Expected %zd from C header, got %zd from PyObject";
  if (smallest < check.size) {
    PyErr_Format(PyExc_ValueError, report, module_name, check.name, check.size, smallest);
    Py_DECREF(obj);
    return nullptr;
  }
  if (type->tp_basicsize > check.size && check.larger == LargerSize::kWarn &&
      PyErr_WarnFormat(PyExc_RuntimeWarning, 0, report, module_name, check.name, check.size,
                       type->tp_basicsize) < 0) {
    Py_DECREF(obj);
    return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(obj);
}

int import_types(PyObject* builtins) {
  constexpr LargerSize kWarn = LargerSize::kWarn, kAccept = LargerSize::kAccept;
  const TypeCheck from_builtins[] = {
      check_of<PyHeapTypeObject>("type", kWarn),
      check_of<PyLongObject>("bool", kWarn),
      check_of<PyComplexObject>("complex", kWarn),
  };
  for (const TypeCheck& c : from_builtins) {
    PyTypeObject* t = import_type(builtins, "builtins", c);
    if (t == nullptr) return -1;
    if (c.name[0] == 'b') {
      Py_XSETREF(g_state.bool_type, t);
    } else {
      Py_DECREF(t);
    }
  }
  PyObject* numpy = PyImport_ImportModule("numpy");
  if (numpy == nullptr) return -1;
  const TypeCheck from_numpy[] = {
      check_of<PyArray_Descr>("dtype", kAccept),
      check_of<PyArrayIterObject>("flatiter", kAccept),
      check_of<PyArrayMultiIterObject>("broadcast", kAccept),
      check_of<PyArrayObject_fields>("ndarray", kAccept),
      check_of<PyObject>("generic", kWarn),
      check_of<PyObject>("number", kWarn),
      check_of<PyObject>("integer", kWarn),
      check_of<PyObject>("signedinteger", kWarn),
      check_of<PyObject>("unsignedinteger", kWarn),
      check_of<PyObject>("inexact", kWarn),
      check_of<PyObject>("floating", kWarn),
      check_of<PyObject>("complexfloating", kWarn),
      check_of<PyObject>("flexible", kWarn),
      check_of<PyObject>("character", kWarn),
      check_of<PyUFuncObject>("ufunc", kAccept),
  };
  for (const TypeCheck& c : from_numpy) {
    PyTypeObject* t = import_type(numpy, "numpy", c);
    if (t == nullptr) {
      Py_DECREF(numpy);
      return -1;
    }
    Py_DECREF(t);
  }
  Py_DECREF(numpy);
  return 0;
}

// NumPy's own loader finds its core module under the current name and checks the capsule,
// the ABI and feature versions and the byte order.
int load_numpy_api() {
  if (_import_array() >= 0) return 0;
  if (PyErr_ExceptionMatches(PyExc_Exception))
    replace_exception(PyExc_ImportError, "numpy.core.multiarray failed to import");
  return -1;
}

// Binds name to value (not stolen) in the module namespace.
int add_to_module(PyObject* module, const char* name, PyObject* value) {
  return PyDict_SetItemString(PyModule_GetDict(module), name, value);
}

#define EXEC_CHECK(ok)        \
  do {                        \
    if (!(ok)) {              \
      failed_line = __LINE__; \
      goto fail;              \
    }                         \
  } while (0)

int module_exec(PyObject* module) {
  if (g_state.module != nullptr) {
    if (g_state.module == module) return 0;
    PyErr_SetString(PyExc_RuntimeError,
                    "Module '_ba' has already been imported. Re-initialisation is not supported.");
    return -1;
  }
  g_state.module = module;
  Py_INCREF(g_state.module);

  int failed_line = 0;
  PyObject* builtins = nullptr;
  {
    builtins = PyImport_AddModule("builtins");  // borrowed
    EXEC_CHECK(builtins != nullptr);
    Py_INCREF(builtins);
    EXEC_CHECK(add_to_module(module, "__builtins__", builtins) == 0);
    EXEC_CHECK(warn_on_version_mismatch() == 0);
    EXEC_CHECK(prepare_constants() == 0);
    EXEC_CHECK(register_in_sys_modules(module) == 0);
    EXEC_CHECK(check_builtin_names(builtins) == 0);

    EXEC_CHECK(PyType_Ready(&BitArrayType) == 0);
    EXEC_CHECK(add_to_module(module, "bitarray", reinterpret_cast<PyObject*>(&BitArrayType)) == 0);
    EXEC_CHECK(install_pickling(&BitArrayType) == 0);

    EXEC_CHECK(import_types(builtins) == 0);
    EXEC_CHECK(load_numpy_api() == 0);

    EXEC_CHECK(PyModule_AddFunctions(module, g_module_functions) == 0);
    PyObject* test = PyDict_New();
    EXEC_CHECK(test != nullptr);
    const int rc = add_to_module(module, "__test__", test);
    Py_DECREF(test);
    EXEC_CHECK(rc == 0);
  }
  Py_DECREF(builtins);
  return 0;

fail:
  Py_XDECREF(builtins);
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "init zuro._ba");
  add_init_traceback(PyModule_GetDict(module), failed_line);
  // The module is not kept: a later import starts from the create step again.
  Py_CLEAR(g_state.module);
  return -1;
}

#undef EXEC_CHECK

PyModuleDef_Slot g_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_ba",    // m_name
    nullptr,  // m_doc
    0,        // m_size: no per-module state
    nullptr,  // m_methods: bitarray_factory is added by the exec step
    g_slots,
    nullptr,  // m_traverse
    nullptr,  // m_clear
    nullptr,  // m_free
};

}  // namespace

PyMODINIT_FUNC PyInit__ba(void) { return PyModuleDef_Init(&g_module_def); }
