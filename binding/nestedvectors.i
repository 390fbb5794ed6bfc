/*
 Nested sequences of the module's own, beside QuantLib's flat vectors.
*/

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
