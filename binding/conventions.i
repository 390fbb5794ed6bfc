/*
 Binding conventions shared by every wrapper: docstrings with signatures,
 the error mapping of calls into the core, and the names the type texts of
 argument errors use.
*/

%feature("autodoc", "1");

%{
// defined by SWIG's container support, whose code %import does not emit
#define SWIGPY_SLICE_ARG(obj) ((PyObject*)(obj))
%}

%{
#include <cstring>

// thrown where Python has already set the error to report
struct SelvarantPythonError {};

/* A message may quote bytes from a user's file or path that are not UTF-8:
   they are shown escaped rather than lost with the whole message. */
static void selvarant_raise(PyObject* type, const char* message) {
    PyObject* text = PyUnicode_DecodeUTF8(message, Py_ssize_t(std::strlen(message)), "backslashreplace");
    if (text) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
}
%}

%exception {
    try {
        $action
    } catch (SelvarantPythonError&) {
        SWIG_fail;
    } catch (std::out_of_range& e) {
        selvarant_raise(PyExc_IndexError, e.what());
        SWIG_fail;
    } catch (std::exception& e) {
        selvarant_raise(PyExc_RuntimeError, e.what());
        SWIG_fail;
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown error");
        SWIG_fail;
    }
}

// QuantLib's interface files name these types without their namespace;
// argument errors of our own functions show the qualified names.
namespace QuantLib {
    typedef ::Date Date;
    typedef ::Size Size;
    typedef ::Real Real;
    typedef ::Natural Natural;
    typedef ::Calendar Calendar;
    typedef ::Period Period;
}

// the imported shared-pointer support declares this constant for QuantLib's module only
%init %{
    SWIG_Python_SetConstant(d, "SHARED_PTR_DISOWN", SWIG_From_int(0));
%}
%pythoncode %{
SHARED_PTR_DISOWN = _selvarant.SHARED_PTR_DISOWN


# a subsystem's class help, one text per class beside its wrappers; the
# module's closing loop opens each with the class's name
def _document(helps):
    for cls, text in helps.items():
        cls.__doc__ = text
%}

// None in place of the object of a method never reaches the core; deleting
// None deletes nothing
%{
#include <cstring>
SWIGINTERNINLINE bool selvarant_deletes(const char* function) {
    return std::strncmp(function, "delete_", 7) == 0;
}
%}
%typemap(check) SWIGTYPE* self {
    if (!$1 && !selvarant_deletes("$symname")) {
        %argument_nullref("$type", $symname, $argnum);
    }
}

/* An object deleted explicitly (_selvarant.delete_X(obj)) keeps its proxy:
   the proxy drops its pointer and is left as one never initialised, which
   every wrapper, QuantLib's included, refuses with a TypeError. */
%{
SWIGINTERN void selvarant_forget(PyObject* arg) {
    SwigPyObject* held = SWIG_Python_GetSwigThis(arg);
    if (!held)
        return;
    held->ptr = 0;
    held->own = 0;
    PyObject** dict = (PyObject*)held != arg ? _PyObject_GetDictPtr(arg) : 0;
    if (dict && *dict && PyDict_DelItem(*dict, SWIG_This()) != 0)
        PyErr_Clear();
}
%}
%feature("unref") "delete $this; selvarant_forget(swig_obj[0]);";

// %shared_ptr with the same forgetting; a pointer cast to a base stays held
%define %forgetting_shared_ptr(TYPE)
%shared_ptr(TYPE)
%feature("unref") TYPE "(void)$this; if (smartarg1) { delete smartarg1; selvarant_forget(swig_obj[0]); }";
%enddef

/* Guards on the runtime's object plumbing, which Python can reach: a 'this'
   attribute leading back to its own object (or a chain of wrapped objects
   that loops) converts to nothing instead of being followed forever; a
   wrapped object is appended to a chain only when it is one and is not in it
   already; a class is registered only with a destroy function the runtime can
   call. The runtime's own functions are defined above this point; the macros
   below reroute the wrappers' calls to the checked forms. */
%{
#define SELVARANT_MAX_CHAIN 32

// walks borrowed references where it can: a destroy function reaches here with an
// object being deallocated, which must not be revived
SWIGINTERN bool selvarant_chain_ends(PyObject* obj) {
    PyObject* held = 0;  // the reference a Python attribute lookup handed over
    bool ends = false;
    for (int depth = 0; depth < SELVARANT_MAX_CHAIN; ++depth) {
        if (!obj || SwigPyObject_Check(obj)) {
            SwigPyObject* link = (SwigPyObject*)obj;
            for (int i = 0; link && i < SELVARANT_MAX_CHAIN; ++i)
                link = (SwigPyObject*)link->next;
            ends = link == 0;
            break;
        }
        PyObject** dict = _PyObject_GetDictPtr(obj);
        PyObject* next = 0;
        if (dict) {
            next = *dict ? PyDict_GetItem(*dict, SWIG_This()) : 0;
            Py_XINCREF(next);
        } else if (PyWeakref_CheckProxy(obj)) {
            next = PyWeakref_GET_OBJECT(obj);
            Py_INCREF(next);
        } else if (!(next = PyObject_GetAttr(obj, SWIG_This()))) {
            PyErr_Clear();
        }
        Py_XDECREF(held);
        obj = held = next;
    }
    Py_XDECREF(held);
    return ends;
}

SWIGINTERN int selvarant_convert_ptr(PyObject* obj, void** ptr, swig_type_info* type, int flags, int* own) {
    return selvarant_chain_ends(obj) ? SWIG_Python_ConvertPtrAndOwn(obj, ptr, type, flags, own) : SWIG_ERROR;
}

SWIGINTERN SwigPyObject* selvarant_get_swig_this(PyObject* obj) {
    return selvarant_chain_ends(obj) ? SWIG_Python_GetSwigThis(obj) : 0;
}

SWIGINTERN bool selvarant_appendable(SwigPyObject* chain, PyObject* next) {
    if (!SwigPyObject_Check(next)) {
        PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
        return false;
    }
    for (PyObject* link = (PyObject*)chain; link; link = ((SwigPyObject*)link)->next) {
        if (link == next) {
            PyErr_SetString(PyExc_TypeError, "Attempt to append an object already in the chain");
            return false;
        }
    }
    return true;
}

SWIGINTERN PyObject* selvarant_append(PyObject* self, PyObject* next) {
    return selvarant_appendable((SwigPyObject*)self, next) ? SwigPyObject_append(self, next) : NULL;
}

SWIGINTERN PyObject* selvarant_init_shadow_instance(PyObject* args) {
    PyObject* obj[2];
    if (!SWIG_Python_UnpackTuple(args, "swiginit", 2, 2, obj))
        return NULL;
    if (!selvarant_chain_ends(obj[0])) {
        PyErr_SetString(PyExc_TypeError, "the object's 'this' chain does not end");
        return NULL;
    }
    SwigPyObject* held = SWIG_Python_GetSwigThis(obj[0]);
    if (held && !selvarant_appendable(held, obj[1]))
        return NULL;
    return SWIG_Python_InitShadowInstance(args);
}

SWIGINTERN SwigPyClientData* selvarant_client_data(PyObject* cls) {
    if (!PyType_Check(cls)) {
        PyErr_SetString(PyExc_TypeError, "swigregister expects a class");
        return 0;
    }
    PyObject* destroy = PyObject_GetAttrString(cls, "__swig_destroy__");
    if (!destroy)
        PyErr_Clear();
    const bool callable = !destroy || PyCFunction_Check(destroy);
    Py_XDECREF(destroy);
    if (!callable) {
        PyErr_SetString(PyExc_TypeError, "__swig_destroy__ must be a function of the module");
        return 0;
    }
    return SwigPyClientData_New(cls);
}

#define SWIG_Python_ConvertPtrAndOwn selvarant_convert_ptr
#define SWIG_Python_GetSwigThis selvarant_get_swig_this
#define SWIG_Python_InitShadowInstance selvarant_init_shadow_instance
#undef SWIG_NewClientData
#define SWIG_NewClientData(cls) selvarant_client_data(cls)
#define SWIG_TypeNewClientData(type, data) \
    do { \
        SwigPyClientData* checked_ = (data); \
        if (!checked_) \
            return NULL; \
        SWIG_TypeNewClientData(type, checked_); \
    } while (0)
%}

%init %{
    {
        // the wrapped objects' own append keeps their chains finite
        static PyMethodDef append = {"append", selvarant_append, METH_O, "appends another 'this' object"};
        PyTypeObject* type = SwigPyObject_type();
        PyObject* method = PyDescr_NewMethod(type, &append);
        if (method) {
            PyDict_SetItemString(type->tp_dict, "append", method);
            Py_DECREF(method);
            PyType_Modified(type);
        }
    }
%}

// a signal Python has received (Ctrl-C) stops the core's long loops
%{
#include <selvarant/utilities/interruption.hpp>

SWIGINTERN void selvarant_check_signals() {
    if (PyErr_CheckSignals() != 0)
        throw SelvarantPythonError();
}
%}
%init %{
    QuantLib::Interruption::setCheck(selvarant_check_signals);
%}

/* An argument declared boost::shared_ptr<T> (the same type as ext::shared_ptr<T>)
   must hold an object: None is a null reference, and what is neither the
   base nor a class that converts to it is refused under the declared name. */
%define %required_shared_ptr_argument(TYPE)
%typemap(in, noblock=1) const boost::shared_ptr<TYPE>& (void* argp = 0, int res = 0, int newmem = 0,
                                                        ext::shared_ptr<TYPE> tempshared) {
    if ($input == Py_None) {
        %argument_nullref("$type", $symname, $argnum);
    }
    res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(ext::shared_ptr<TYPE>*), 0, &newmem);
    if (!SWIG_IsOK(res)) {
        %argument_fail(res, "$type", $symname, $argnum);
    }
    if (!argp) {
        %argument_nullref("$type", $symname, $argnum);
    }
    if (newmem & SWIG_CAST_NEW_MEMORY) {
        tempshared = *%reinterpret_cast(argp, ext::shared_ptr<TYPE>*);
        delete %reinterpret_cast(argp, ext::shared_ptr<TYPE>*);
        $1 = &tempshared;
    } else {
        $1 = %reinterpret_cast(argp, ext::shared_ptr<TYPE>*);
    }
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) const boost::shared_ptr<TYPE>& {
    $1 = $input != Py_None && SWIG_CheckState(SWIG_ConvertPtr($input, 0, $descriptor(ext::shared_ptr<TYPE>*), 0));
}
%enddef

// Only an enumerator may be stored in the enum: a file that computes with the
// compounding refuses any other number with the message QuantLib's rates give
%define %checked_compounding
%typemap(in, fragment=SWIG_AsVal_frag(int)) Compounding compounding (int value, int res) {
    res = SWIG_AsVal_int($input, &value);
    if (!SWIG_IsOK(res)) {
        %argument_fail(res, "$type", $symname, $argnum);
    }
    if (value < QuantLib::Simple || value > QuantLib::CompoundedThenSimple) {
        SWIG_exception_fail(SWIG_RuntimeError,
                            ("unknown compounding convention (" + std::to_string(value) + ")").c_str());
    }
    $1 = static_cast<Compounding>(value);
}
%enddef

/* A grid node or a scenario number is a Python int: a negative one is named
   as a position off the file, before its start, not taken for a time (the
   float overloads beside a node) nor refused as a size. */
%define %position_in_file(NAME, WHAT, FIRST, LAST)
%typemap(typecheck, precedence=SWIG_TYPECHECK_SIZE) Size NAME {
    $1 = PyLong_Check($input) ? 1 : 0;
}
%typemap(in, fragment=SWIG_AsVal_frag(size_t)) Size NAME (size_t value, int res) {
    if (PyLong_Check($input)) {
        int overflow = 0;
        const long long position = PyLong_AsLongLongAndOverflow($input, &overflow);
        if (overflow < 0 || (!overflow && position < 0)) {
            PyErr_Format(PyExc_IndexError, WHAT " %S is before " FIRST, $input);
            SWIG_fail;
        }
        if (overflow > 0 || (unsigned long long)position > (unsigned long long)(size_t(-1))) {
            PyErr_Format(PyExc_IndexError, WHAT " %S is past " LAST, $input);
            SWIG_fail;
        }
    }
    res = SWIG_AsVal_size_t($input, &value);
    if (!SWIG_IsOK(res)) {
        %argument_fail(res, "$type", $symname, $argnum);
    }
    $1 = value;
}
%enddef
%position_in_file(t_pos, "node", "the grid's first node (0)", "the grid's last node")
%position_in_file(scenCount, "scenario", "the file's first scenario (0)", "the file's last scenario")
%position_in_file(assetCount, "asset", "the file's first asset (0)", "the file's last asset")
