/*
 Nested sequences of the module's own, beside QuantLib's flat vectors.
*/

%{
// defined by the container support that QuantLib's imported files include
#ifndef SWIGPY_SLICE_ARG
#define SWIGPY_SLICE_ARG(obj) ((PyObject*)(obj))
#endif
%}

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
