/*
 Nested sequences of the module's own, beside QuantLib's flat vectors.
*/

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
