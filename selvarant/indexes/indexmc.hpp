/*
 A named market index in the payoff language: on a scenario path it is
 the scenario column of the same name (matched ignoring case); at a date
 it is the fixing QuantLib's index history holds for that name. No
 fixing is ever forecast. A day the calendar of the binding has no fixing
 for (a weekend, a holiday) is never asked of the history: where the
 history holds no value for it, it reads the last fixing published before.
*/

#ifndef selvarant_indexmc_hpp
#define selvarant_indexmc_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <ql/index.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    //! final: a coupon reading one calls it directly on every path, not through PayoffMC's table
    class IndexMC final : public Index, public PayoffMC {
      public:
        explicit IndexMC(const std::string& name) : name_(name) {}

        std::string name() const override { return name_; }
        //! every date is a fixing date
        Calendar fixingCalendar() const override;
        bool isValidFixingDate(const Date& date) const override;
        /*! the stored fixing, refused where it is missing or not finite;
            forecastTodaysFixing is ignored */
        Rate fixing(const Date& fixingDate, bool forecastTodaysFixing = false) const override;

        //! the current value of the bound column; not stored as the last value
        Real calc_payoff(const ScenarioPath& path) const override;
        /*! the stored fixing on the date or, for a day the binding's calendar
            does not publish and the history does not hold, on the business
            day before it */
        Real calc_payoff(const Date& date) const override;
        //! binds the column and the calendar whose business days are published
        void setLocation(const LocationHelper& location) const override;
        //! the history holds a fixing on the date
        bool inHistory(const Date& date) const override;
        std::vector<std::string> index_names() const override { return {name_}; }
        std::vector<std::string> model_names() const override { return {}; }

        //! the caller keeps the column below the path's asset count
        void setLocation(Size location) const { location_ = location; }
        Size getLocation() const { return location_; }

      private:
        std::string name_;
        mutable Size location_ = 0;
        mutable Calendar published_ = NullCalendar();
    };

    //! the payoff the binding builds: forwards everything to its index
    class IndexPayoffMC : public PayoffMC {
      public:
        explicit IndexPayoffMC(std::string name);

        std::string name() const override { return name_; }
        Real calc_payoff(const ScenarioPath& path) const override { return indexMC->calc_payoff(path); }
        Real calc_payoff(const Date& date) const override { return indexMC->calc_payoff(date); }
        void setLocation(const LocationHelper& location) const override { indexMC->setLocation(location); }
        bool inHistory(const Date& date) const override { return indexMC->inHistory(date); }
        std::vector<std::string> index_names() const override { return indexMC->index_names(); }
        std::vector<std::string> model_names() const override { return indexMC->model_names(); }

        std::string name_;
        boost::shared_ptr<IndexMC> indexMC;
    };

}

#endif
