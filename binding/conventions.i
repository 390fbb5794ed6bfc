/*
 Binding conventions shared by every wrapper: docstrings with signatures,
 the error mapping of calls into the core, and the names the type texts of
 argument errors use.
*/

%feature("autodoc", "1");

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
