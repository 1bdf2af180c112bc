// Checks at validate for what is certain before anything is sent: web addresses, domain names, the
// monitor's target, cron schedules, status patterns, time zones and a channel's settings. The empty
// text passes where it clears the attribute. Null and unknown values pass.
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

// Status codes the monitor expects: 200, a class such as 2xx, a range such as 200-299, or a
// comma-separated list of them. Not empty.
std::shared_ptr<const tfprovider::Validator> expectStatus();
// A name of the IANA time zone database, such as Europe/Berlin or UTC. Not empty.
std::shared_ptr<const tfprovider::Validator> timeZone();
// A channel's settings (a map of text), judged by the `kind` beside them: for the kinds whose keys
// are known, the required keys present and not empty and no other key than those the kind takes.
// The settings of other kinds are the service's to judge.
std::shared_ptr<const tfprovider::Validator> channelSettings();

// The closed sets of values the service takes.
const std::vector<std::string>& monitorModes();
const std::vector<std::string>& channelKinds();
const std::vector<std::string>& httpMethods();
const std::vector<std::string>& keywordRules();
const std::vector<std::string>& priceRules();
const std::vector<std::string>& dnsRecordTypes();

// The modes whose monitor checks a target named by `url`.
std::vector<std::string> modesWithTarget();

}  // namespace kelvor::provider
