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

%exception {
    try {
        $action
    } catch (std::out_of_range& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
        SWIG_fail;
    } catch (std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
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
%}

// None in place of the object of a method never reaches the core
%typemap(check) SWIGTYPE* self {
    if (!$1) {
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
