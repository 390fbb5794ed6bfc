/*
 QuantLib's cash flow and currency as its own module declares them, imported so that our
 coupons derive from QuantLib.CashFlow without importing cashflows.i
 (whose dependencies need code blocks that are not imported).
*/

#ifndef selvarant_quantlibcashflowtypes_i
#define selvarant_quantlibcashflowtypes_i

%shared_ptr(CashFlow)
class CashFlow : public Observable {
  private:
    CashFlow();
};

class Currency {
  private:
    Currency();
};

#endif
