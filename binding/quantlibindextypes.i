/*
 QuantLib's interest-rate indexes as its own module declares them, imported
 without indexes.i (whose typemaps and helpers live in code blocks that are
 not imported): QuantLib.IborIndex and QuantLib.SwapIndex objects, and every
 index derived from them, pass where our functions take these types.
*/

#ifndef selvarant_quantlibindextypes_i
#define selvarant_quantlibindextypes_i

%shared_ptr(Index);
class Index {
  private:
    Index();
};

%shared_ptr(InterestRateIndex);
class InterestRateIndex : public Index {
  private:
    InterestRateIndex();
};

%shared_ptr(IborIndex);
class IborIndex : public InterestRateIndex {
  private:
    IborIndex();
};

%shared_ptr(SwapIndex);
class SwapIndex : public InterestRateIndex {
  private:
    SwapIndex();
};

#endif
