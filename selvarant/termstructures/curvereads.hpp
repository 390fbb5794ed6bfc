/*
 A curve's reads at fixed times, kept by a caller that prices the same
 bonds at many parameters (a calibration's trial points read a Hull-White
 model's curve at each swaption's dates every time, and QuantLib's range
 check of each read works out the curve's last date as a year fraction).
 A model reads its curve through CurveReads; while a CurveReads::Scope
 lives on a thread, the reads made there are kept by its CurveReads and
 read back, until a curve they were read from notifies a change.
*/

#ifndef selvarant_curvereads_hpp
#define selvarant_curvereads_hpp

#include <ql/patterns/observable.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <vector>

namespace QuantLib {

    class CurveReads : public Observer {
      public:
        //! the reads of the thread kept by reads while it lives
        class Scope {
          public:
            explicit Scope(CurveReads& reads);
            ~Scope();
            Scope(const Scope&) = delete;
            Scope& operator=(const Scope&) = delete;

          private:
            CurveReads* outer_;
        };

        //! curve->discount(t, false), kept where a scope is active
        static DiscountFactor discount(const Handle<YieldTermStructure>& curve, Time t);
        //! curve->forwardRate(t, t, Continuous, NoFrequency, false), kept likewise
        static Rate forward(const Handle<YieldTermStructure>& curve, Time t);

        void update() override;

      private:
        enum Kind { Discount, Forward };
        struct Read {
            const YieldTermStructure* curve;
            Kind kind;
            Time t;
            Real value;
        };
        Real read(const Handle<YieldTermStructure>& curve, Kind kind, Time t);

        // in the order read, which a caller pricing the same bonds again repeats
        std::vector<Read> reads_;
        Size next_ = 0;
        static thread_local CurveReads* active_;
    };

}

#endif
