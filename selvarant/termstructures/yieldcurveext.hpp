/*
 The extended yield curve: up to its last node an interpolated QuantLib
 zero curve over the node dates, beyond it an extrapolation calibrated to
 that curve. The concrete kinds users build are the subclasses below.
*/

#ifndef selvarant_yieldcurveext_hpp
#define selvarant_yieldcurveext_hpp

#include <selvarant/math/interpolations/extrapolations.hpp>
#include <selvarant/termstructures/interpolator1d.hpp>
#include <ql/compounding.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/time/businessdayconvention.hpp>
#include <ql/time/period.hpp>
#include <json/value.h>
#include <string>
#include <utility>
#include <vector>

namespace QuantLib {

    class MarketConvension;

    class YieldCurveExt : public YieldTermStructure {
      public:
        enum CurveType { ZeroRates = 0, ForwardRates, DiscountFactors, SwapRates };

        //! conventions of a market family
        YieldCurveExt(const Date& refDate, CurveType curveType,
                      std::vector<std::string> tenors, std::vector<Real> data,
                      Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType, const std::string& familyname);
        YieldCurveExt(const Date& refDate, CurveType curveType, std::vector<Period> periods,
                      std::vector<Real> data, Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType, const std::string& familyname);
        /*! Explicit conventions; a failure prints a dump of the inputs to
            standard output and ends in a std::exception without message. */
        YieldCurveExt(const Date& refDate, CurveType curveType,
                      std::vector<std::string> tenors, std::vector<Real> data,
                      Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType, Calendar calendar,
                      DayCounter dayCounter, BusinessDayConvention bdc, Compounding compounding);
        //! defaults only, no inner curve: for subclasses that build themselves
        explicit YieldCurveExt(const Date& refDate);

        //! \name TermStructure interface
        //@{
        DayCounter dayCounter() const override { return dayCounter_; }
        Date maxDate() const override { return this_yield_ts_->maxDate(); }
        const Date& referenceDate() const override { return this_yield_ts_->referenceDate(); }
        Calendar calendar() const override { return calendar_; }
        //@}

        BusinessDayConvention businessDayConvention() const { return bdc_; }
        Compounding compounding() const { return compounding_; }
        CurveType curveType() const { return curveType_; }
        Interpolator1D::Type interpolator1DType() const { return interpolator1DType_; }
        Extrapolator1D::Type extrapolator1DType() const { return extrapolator1DType_; }
        const std::string& familyname() const { return familyname_; }
        const std::vector<Period>& periods() const { return periods_; }
        const std::vector<Real>& data() const { return data_; }
        const std::vector<MarketCurveRate::Type>& rateTypes() const { return rateTypes_; }
        Time maxTimeOfNodes() const { return max_time_; }

        const boost::shared_ptr<Extrapolation>& extrapolation() const { return extrapolation_; }
        const Period& last_period() const;
        Date dateFromPeriod(const Period& p) const;

        /*! Installs a copy of \p e calibrated to this curve by its kind; the
            caller's object is left as it is, so one object may serve
            several curves. */
        void set_extrapolation(const boost::shared_ptr<Extrapolation>& e);
        void set_smithwilson_parameter(Real alpha, Real ufr);
        Real smithwilson_alpha() const;
        Real smithwilson_ufr() const;

        //! replaces the stored reference date; nothing is rebuilt
        void set_refdate(const Date& d) { ref_date_ = d; }
        //! clears the stored inputs; nothing is rebuilt
        void initialize();
        /*! new node values: rebuilds the inner curve and fits the installed
            extrapolation to it anew, keeping its parameters */
        void set_data(const std::vector<Real>& data);

        //! the stored inputs as JSON
        Json::Value json() const;

        //! the inner curve the curve's fields describe; nothing is stored
        static boost::shared_ptr<YieldTermStructure>
        _build_yield_curve(const YieldCurveExt& curve, const std::vector<Date>& dates);
        static boost::shared_ptr<YieldTermStructure> build_yield_curve(const YieldCurveExt& curve);

        //! \name Bootstrapping from cash, swap and bond quotes
        //@{
        /*! Sets the global evaluation date to \p refDate and leaves it there.
            The curve is sampled at \p outputTenors when they are two or
            more, else at \p periods. */
        static boost::shared_ptr<YieldCurveExt>
        bootstrapping(const Date& refDate, std::vector<Period> periods, std::vector<Real> data,
                      std::vector<MarketCurveRate::Type> rateTypes,
                      Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType,
                      const boost::shared_ptr<MarketConvension>& convention,
                      std::vector<Period> outputTenors);
        //! the family's index conventions: cash quotes only
        static boost::shared_ptr<YieldCurveExt>
        bootstrapping(const Date& refDate, std::vector<std::string> tenors,
                      std::vector<Real> data, std::vector<MarketCurveRate::Type> rateTypes,
                      Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType, const std::string& familyname,
                      std::vector<std::string> outputTenors);
        static boost::shared_ptr<YieldCurveExt>
        bootstrapping(const Date& refDate, const std::vector<MarketCurveRate>& rates,
                      Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType, const std::string& familyname,
                      std::vector<std::string> outputTenors);
        //@}

      protected:
        DiscountFactor discountImpl(Time t) const override;

        //! builds and installs the inner curve and a default extrapolation
        void build_this_yield_ts(const std::vector<Date>& dates);
        void setConventions(const Calendar& calendar, const DayCounter& dayCounter,
                            BusinessDayConvention bdc, Compounding compounding);
        void setFamilyConventions(const std::string& familyname);
        //! the time of the last node, from the reference date and the last tenor
        void fixMaxTime();

        Date ref_date_;
        std::vector<Period> periods_;
        std::vector<Real> data_;
        Interpolator1D::Type interpolator1DType_ = Interpolator1D::ForwardFlat;
        Extrapolator1D::Type extrapolator1DType_ = Extrapolator1D::FlatForward;
        std::string familyname_;
        BusinessDayConvention bdc_ = ModifiedFollowing;
        Compounding compounding_ = Compounded;
        boost::shared_ptr<YieldTermStructure> this_yield_ts_;
        Date base_date_;
        Time max_time_ = 0.0;
        std::vector<MarketCurveRate::Type> rateTypes_;
        CurveType curveType_ = ZeroRates;
        boost::shared_ptr<Extrapolation> extrapolation_;

      private:
        YieldCurveExt(const Date& refDate, CurveType curveType,
                      Interpolator1D::Type interpolator1DType,
                      Extrapolator1D::Type extrapolator1DType, std::string familyname,
                      std::vector<Real> data);
        //! checks tenors or periods against the data, then stores them as periods
        template <class Nodes>
        void setNodes(Nodes nodes);
        //! the date of a node, from the reference date
        Date nodeDate(const Period& p) const;
        void buildFromPeriods();
        /*! builds the inner curve from the fields and installs it with a
            calibrated copy of \p kept, or with the default extrapolation of
            the curve's kind when \p kept is empty */
        void rebuild(const std::vector<Date>& dates, const boost::shared_ptr<Extrapolation>& kept);
        void dump(std::ostream& out, const std::string& message) const;
        std::vector<Time> nodeTimes() const;
        void calibrate(Extrapolation& e, const YieldTermStructure& inner,
                       const std::vector<Time>& times) const;
        static std::vector<Rate> continuousZeroRates(const std::vector<Real>& dfs,
                                                     const std::vector<Date>& dates,
                                                     const Date& refDate,
                                                     const DayCounter& dayCounter);
        static std::pair<boost::shared_ptr<YieldTermStructure>, boost::shared_ptr<Extrapolation>>
        makeInner(const YieldCurveExt& curve, const std::vector<Date>& dates,
                  const std::string& refusal);

        // node dates given to the last build, kept for rebuilds
        std::vector<Date> givenDates_;

        Calendar calendar_;
        DayCounter dayCounter_;
    };

    //! flat zero rate read with the given compounding
    class FlatYieldCurveExt : public YieldCurveExt {
      public:
        FlatYieldCurveExt(const Date& refDate, Rate rate, Calendar calendar,
                          DayCounter dayCounter, BusinessDayConvention bdc,
                          Compounding compounding);
    };

    //! zero rates, read by the inner curve as continuously compounded
    class ZeroYieldCurveExt : public YieldCurveExt {
      public:
        ZeroYieldCurveExt(const Date& refDate, std::vector<std::string> tenors,
                          std::vector<Real> zeroRates, Interpolator1D::Type interpolator1DType,
                          Extrapolator1D::Type extrapolator1DType, const std::string& familyname);
        ZeroYieldCurveExt(const Date& refDate, std::vector<Period> periods,
                          std::vector<Real> zeroRates, Interpolator1D::Type interpolator1DType,
                          Extrapolator1D::Type extrapolator1DType, const std::string& familyname);
        ZeroYieldCurveExt(const Date& refDate, std::vector<std::string> tenors,
                          std::vector<Real> zeroRates, Interpolator1D::Type interpolator1DType,
                          Extrapolator1D::Type extrapolator1DType, Calendar calendar,
                          DayCounter dayCounter, BusinessDayConvention bdc,
                          Compounding compounding);
    };

    //! discount factors; the curve gives them back at its nodes
    class DiscountFactorCurveExt : public YieldCurveExt {
      public:
        DiscountFactorCurveExt(const Date& refDate, std::vector<std::string> tenors,
                               std::vector<Real> discountFactors,
                               Interpolator1D::Type interpolator1DType,
                               Extrapolator1D::Type extrapolator1DType,
                               const std::string& familyname);
    };

    //! swap-rate nodes; cannot be built, since the inner curve takes zero rates only
    class BootstrapYieldCurveExt : public YieldCurveExt {
      public:
        BootstrapYieldCurveExt(const Date& refDate, std::vector<std::string> tenors,
                               std::vector<Real> data,
                               std::vector<MarketCurveRate::Type> rateTypes,
                               Interpolator1D::Type interpolator1DType,
                               Extrapolator1D::Type extrapolator1DType,
                               const std::string& familyname);
    };

    //! continuously compounded zero rates on given node dates
    class BootstrapYieldCurveCCPExt : public YieldCurveExt {
      public:
        BootstrapYieldCurveCCPExt(const Date& refDate, std::vector<Period> periods,
                                  const std::vector<Date>& dates, std::vector<Real> zeroRates,
                                  std::vector<MarketCurveRate::Type> rateTypes,
                                  Interpolator1D::Type interpolator1DType,
                                  Extrapolator1D::Type extrapolator1DType,
                                  const std::string& familyname);
        /*! Quarterly discount factors from par rates on the KRX calendar;
            extrapolation is not enabled on the result. */
        static boost::shared_ptr<BootstrapYieldCurveCCPExt>
        bootstrapping_ccp(const Date& refDate, std::vector<MarketCurveRate> rates,
                          Interpolator1D::Type interpolator1DType,
                          Extrapolator1D::Type extrapolator1DType,
                          const std::string& familyname, bool forSettlement);
    };

}

#endif
