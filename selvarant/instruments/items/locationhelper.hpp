/*
 The record every item receives when it is bound to a scenario result
 file: the item names' columns, the file's grid, the calendar of the
 evaluation and the global dictionary.
*/

#ifndef selvarant_locationhelper_hpp
#define selvarant_locationhelper_hpp

#include <selvarant/instruments/items/variabledictionary.hpp>
#include <selvarant/time/timegridext.hpp>
#include <ql/time/calendar.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

namespace QuantLib {

    class ScenarioResultReader;

    //! what a result file records of a column: its model's type, its output type and what it is computed on
    struct ColumnRecord {
        std::string modelType, outputType, source;

        //! a model's own column (or an identity of it): for a short-rate model, its short rate
        bool isModel() const;
        bool isShortRate() const;
        //! another model's own column, or a calculation whose output type is no rate
        bool holdsNoRate() const;
        //! "a GBMCONST model's column", "a discountfactor calculation on HW"
        std::string kind() const;
    };

    /*! The grid is kept by address and must outlive the record. The global
        dictionary is shared, so expressions that bind its stores by
        address keep it alive after the record is gone. */
    class LocationHelper {
      public:
        LocationHelper(std::map<std::string, Size> locationMap,
                       const TimeGridExt& timegrid,
                       Calendar calendar,
                       boost::shared_ptr<MathExpressionGlobalDictionary> globalDictionary =
                           boost::make_shared<MathExpressionGlobalDictionary>())
        : location_map(std::move(locationMap)), timegrid(&timegrid), calendar(std::move(calendar)),
          global_dictionary(std::move(globalDictionary)) {}
        //! the reader's columns and grid, with the file's record of each column
        LocationHelper(const ScenarioResultReader& reader, Calendar calendar);

        //! the scenario item names, ascending byte-wise
        std::vector<std::string> keys() const;
        const TimeGridExt& grid() const { return *timegrid; }
        /*! the file's record of the named column (any case); requires
            the records and the column */
        const ColumnRecord& record(const std::string& name) const;
        /*! refuses a column the file records as holding no rate, saying
            taker ("the rate coupon paying on ... takes EQ as its rate");
            a name that is no column is left to the binding, and a record
            built from a bare column map, which knows no roles, checks
            nothing */
        void requireRate(const std::string& name, const std::string& taker) const;

        //! lower-cased scenario item name to its asset column
        std::map<std::string, Size> location_map;
        const TimeGridExt* timegrid;
        Calendar calendar;
        boost::shared_ptr<MathExpressionGlobalDictionary> global_dictionary;
        //! by column, as the file records them; empty where built from a bare column map
        std::vector<ColumnRecord> columns;
    };

}

#endif
