// Checks at validate for texts whose form is certain before anything is sent: web addresses, domain
// names, the monitor's target and cron schedules. The empty text passes: it is how such an attribute is
// cleared. Null and unknown values pass.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tfprovider/schema.h"

namespace kelvor::provider {

// An absolute http:// or https:// address with a host.
std::shared_ptr<const tfprovider::Validator> webAddress();
// A domain name such as status.example.com: no scheme, path, port or blanks.
std::shared_ptr<const tfprovider::Validator> domainName();
// The monitor's target, judged by the mode beside it: a web address for the modes that fetch one,
// host:port for tcp, a domain name for domain; anything for the rest.
std::shared_ptr<const tfprovider::Validator> monitorTarget();
// Five cron fields (minute hour day-of-month month day-of-week) with numbers, ranges, steps, lists
// and month or weekday names in their ranges, or one of the @hourly, @daily, ... shorthands.
std::shared_ptr<const tfprovider::Validator> cronSchedule();

// The modes whose monitor checks a target named by `url`.
std::vector<std::string> modesWithTarget();

}  // namespace kelvor::provider
