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

        //! the scenario item names, ascending byte-wise
        std::vector<std::string> keys() const;
        const TimeGridExt& grid() const { return *timegrid; }

        //! lower-cased scenario item name to its asset column
        std::map<std::string, Size> location_map;
        const TimeGridExt* timegrid;
        Calendar calendar;
        boost::shared_ptr<MathExpressionGlobalDictionary> global_dictionary;
    };

}

#endif
