/*
 QuantLib's yield term structure as its own module declares it, imported so
 that our curves derive from QuantLib.YieldTermStructure without importing
 termstructures.i (whose function types live in code blocks not imported).
*/

%shared_ptr(TermStructure);
class TermStructure {
  private:
    TermStructure();
};

%shared_ptr(YieldTermStructure);
class YieldTermStructure : public TermStructure {
  private:
    YieldTermStructure();
};
