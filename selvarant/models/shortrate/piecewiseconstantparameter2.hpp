/*
 A piecewise-constant parameter with one value per given time, the times
 positive and strictly increasing: the value at t is that of the first
 time not earlier than t, the last one beyond the last time. (QuantLib's PiecewiseConstantParameter has one value more
 than times.)
*/

#ifndef selvarant_piecewiseconstantparameter2_hpp
#define selvarant_piecewiseconstantparameter2_hpp

#include <ql/models/parameter.hpp>
#include <string>

namespace QuantLib {

    class PiecewiseConstantParameter2 : public Parameter {
      public:
        class Impl : public Parameter::Impl {
          public:
            explicit Impl(std::vector<Time> times) : times_(std::move(times)) {}
            Real value(const Array& params, Time t) const override;
            //! the ends of the pieces
            const std::vector<Time>& times() const { return times_; }

          private:
            std::vector<Time> times_;
        };

        PiecewiseConstantParameter2(const std::vector<Time>& times,
                                    const Constraint& constraint = NoConstraint(),
                                    const std::vector<std::string>& names = {});
    };

}

#endif
