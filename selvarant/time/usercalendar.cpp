#include <selvarant/time/usercalendar.hpp>

namespace QuantLib {

    UserCalendar::UserCalendar(std::string name) {
        static const ext::shared_ptr<Calendar::Impl> shared =
            ext::make_shared<SettlementImpl>(std::move(name));
        impl_ = shared;
    }

}
