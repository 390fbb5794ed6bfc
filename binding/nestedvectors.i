/*
 Nested sequences of the module's own, beside QuantLib's flat vectors, and
 the one conversion that every vector argument goes through.
*/

/* A vector argument is a wrapped vector, copied (the vector a method changes
   may be its own argument), or a sequence read once through its stored items
   (PySequence_Fast: a list or tuple as stored, anything else iterated). An
   item that cannot be read or converted refuses the whole argument, freeing
   what was built. */
%fragment("SelvarantCheckedVector", "header", fragment="StdSequenceTraits") {
#include <memory>

namespace swig {
    template <class T>
    struct traits_asptr_stdseq<std::vector<T>, T> {
        typedef std::vector<T> sequence;

        static int asptr(PyObject* obj, sequence** seq) {
            if (obj == Py_None || SWIG_Python_GetSwigThis(obj))
                return wrapped(obj, seq);
            if (!PySequence_Check(obj))
                return SWIG_ERROR;
            PyObject* items = PySequence_Fast(obj, "a sequence is expected");
            if (!items) {
                PyErr_Clear();
                return SWIG_ERROR;
            }
            int res = seq ? built(items, seq) : checked(items);
            Py_DECREF(items);
            if (!SWIG_IsOK(res) && PyErr_Occurred())
                PyErr_Clear();
            return res;
        }

      private:
        static int wrapped(PyObject* obj, sequence** seq) {
            sequence* p = 0;
            swig_type_info* descriptor = swig::type_info<sequence>();
            if (!descriptor || !SWIG_IsOK(SWIG_ConvertPtr(obj, (void**)&p, descriptor, 0)))
                return SWIG_ERROR;
            if (!seq || !p) {
                if (seq)
                    *seq = 0;
                return SWIG_OLDOBJ;
            }
            *seq = new sequence(*p);
            return SWIG_NEWOBJ;
        }

        static int checked(PyObject* items) {
            const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
            for (Py_ssize_t i = 0; i < n; ++i) {
                if (!swig::check<T>(PySequence_Fast_GET_ITEM(items, i)))
                    return SWIG_ERROR;
            }
            return SWIG_OK;
        }

        static int built(PyObject* items, sequence** seq) {
            const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
            std::unique_ptr<sequence> result(new sequence());
            result->reserve(n);
            try {
                for (Py_ssize_t i = 0; i < n; ++i)
                    result->push_back(swig::as<T>(PySequence_Fast_GET_ITEM(items, i)));
            } catch (std::invalid_argument&) {
                return SWIG_ERROR;
            }
            *seq = result.release();
            return SWIG_NEWOBJ;
        }
    };
}
}
%fragment("SelvarantCheckedVector");

// the standard containers' iterator members dereference, erase and insert
// without checks, and outlive the storage they point into; the checked
// Python forms (indexing, pop, del, slices, iteration) stay
%ignore std::vector::front;
%ignore std::vector::back;
%ignore std::vector::pop_back;
%ignore std::vector::erase;
%ignore std::vector::insert;
%ignore std::vector::begin;
%ignore std::vector::end;
%ignore std::vector::rbegin;
%ignore std::vector::rend;
%ignore std::vector::iterator;

/* Slices as Python lists take them: the container helpers read a forward
   slice starting at the end as one from the beginning, so such a slice (empty
   for reading and deleting, an insertion at the end for assigning) reaches
   them with its stop before its start. */
%{
SWIGINTERN int selvarant_slice_indices(PyObject* slice, Py_ssize_t length, Py_ssize_t* start,
                                       Py_ssize_t* stop, Py_ssize_t* step) {
    if (PySlice_Unpack(slice, start, stop, step) < 0)
        throw SelvarantPythonError();
    PySlice_AdjustIndices(length, start, stop, *step);
    if (*step > 0 && *start >= length)
        *stop = 0;
    return 0;
}
#define PySlice_GetIndices selvarant_slice_indices
%}

// an item of a vector of records is a copy: a reference into the vector would
// outlive its clear, pop or growth
%typemap(out) const SWIGTYPE& __getitem__
    "$result = SWIG_NewPointerObj(new $*1_ltype(*$1), $descriptor, SWIG_POINTER_OWN);"

// iteration by index survives the vector changing under it
%extend std::vector {
%pythoncode %{
    def __iter__(self):
        i = 0
        while i < len(self):
            yield self[i]
            i += 1
%}
}

namespace std {
    %template(DoubleVectorVector) vector<vector<double> >;
    %template(IntVectorVector) vector<vector<int> >;
    %template(StrVectorVector) vector<vector<std::string> >;
    %template(BoolVectorVector) vector<vector<bool> >;
}

// overloads on a flat and a nested list try the flat list first
%typemap(typecheck, precedence=SWIG_TYPECHECK_DOUBLE_ARRAY) std::vector<std::vector<double> >,
    const std::vector<std::vector<double> >& {
    $1 = SWIG_CheckState(swig::asptr($input, (std::vector<std::vector<double> >**)0));
}
