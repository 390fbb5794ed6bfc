/*
 QuantLib's classes that the model constructors take or return, declared
 as QuantLib's own module declares them and imported without their
 interface files (whose typemaps call helpers from code blocks that are
 not imported).
*/

#ifndef selvarant_quantlibmodeltypes_i
#define selvarant_quantlibmodeltypes_i

%shared_ptr(Constraint);
class Constraint {
  private:
    Constraint();
};

class Parameter {
  private:
    Parameter();
};

%shared_ptr(BlackVolTermStructure);
class BlackVolTermStructure {
  private:
    BlackVolTermStructure();
};

#endif
