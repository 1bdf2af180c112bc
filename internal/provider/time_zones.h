// The names of the IANA time zone database: zones such as Europe/Berlin and the links kept for old
// names such as US/Eastern.
#pragma once

#include <string_view>

namespace kelvor::provider {

bool isTimeZone(std::string_view name);
// The database release the names come from, such as 2025b.
std::string_view timeZoneRelease();

}  // namespace kelvor::provider
