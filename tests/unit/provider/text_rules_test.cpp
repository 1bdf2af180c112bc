// The validate-time checks of texts and channel settings.
#include "internal/provider/text_rules.h"

#include <gtest/gtest.h>

#include "internal/provider/time_zones.h"

namespace kelvor::provider {
namespace {

namespace fw = tfprovider;

fw::Diagnostics check(const fw::Validator& rule, const std::string& text) {
  fw::Diagnostics diags;
  rule.validate({.path = fw::Path::root("x"), .configValue = fw::Value::string(text)}, diags);
  return diags;
}

TEST(TextRules, StatusPatternsAndTimeZones) {
  struct Case {
    std::shared_ptr<const fw::Validator> rule;
    const char* text;
    bool ok;
  } cases[] = {
      {expectStatus(), "2xx", true},
      {expectStatus(), "200", true},
      {expectStatus(), "200-299", true},
      {expectStatus(), "200, 301,4XX", true},
      {expectStatus(), "", false},
      {expectStatus(), "abc", false},
      {expectStatus(), "6xx", false},
      {expectStatus(), "299-200", false},
      {expectStatus(), "200,", false},
      {expectStatus(), "2000", false},
      {timeZone(), "UTC", true},
      {timeZone(), "Europe/Berlin", true},
      {timeZone(), "US/Eastern", true},
      {timeZone(), "America/Argentina/Buenos_Aires", true},
      {timeZone(), "", false},
      {timeZone(), "europe/berlin", false},
      {timeZone(), "Mars/Olympus_Mons", false},
      {timeZone(), "Factory", false},
  };
  for (const auto& c : cases) {
    const fw::Diagnostics diags = check(*c.rule, c.text);
    EXPECT_EQ(diags.empty(), c.ok) << c.text;
    if (!c.ok && !diags.empty()) {
      EXPECT_EQ(diags[0].attribute, fw::Path::root("x"));
    }
  }
  EXPECT_FALSE(timeZoneRelease().empty());
}

TEST(TextRules, AnEmptyTargetIsRefusedOnlyWhereTheModeChecksOne) {
  for (const auto& [mode, ok] :
       {std::pair{"uptime", false}, {"tcp", false}, {"heartbeat", true}, {"flow", true}}) {
    const fw::Value object =
        fw::Value::object(fw::Type::object({{"mode", fw::Type::string()}, {"url", fw::Type::string()}}),
                          {{"mode", fw::Value::string(mode)}, {"url", fw::Value::string("")}});
    fw::Diagnostics diags;
    monitorTarget()->validate(
        {.path = fw::Path::root("url"), .configValue = fw::Value::string(""), .object = object}, diags);
    EXPECT_EQ(diags.empty(), ok) << mode;
  }
}

TEST(ChannelSettings, RequiredKeysAndNoOthersForTheKindsThatListThem) {
  const fw::Type mapType = fw::Type::map(fw::Type::string());
  auto settings = [&](std::map<std::string, fw::Value> entries) {
    return fw::Value::map(fw::Type::string(), entries);
  };
  struct Case {
    const char* kind;
    fw::Value config;
    std::vector<std::string> details;  // one part of each expected diagnostic's detail, in order
  } cases[] = {
      {"email", settings({{"to", fw::Value::string("ops@example.com")}}), {}},
      {"email",
       settings({{"address", fw::Value::string("ops@example.com")}}),
       {"\"address\" is not a setting for kind \"email\". The settings for kind \"email\" are: to.",
        "The setting \"to\" is required for kind \"email\" and must not be empty."}},
      {"webhook",
       settings({{"url", fw::Value::string("https://h.example.com")}, {"secret", fw::Value::string("s")}}),
       {}},
      {"webhook", settings({{"url", fw::Value::string("")}}), {"\"url\" is required"}},
      {"webhook", settings({{"url", fw::Value::unknown(fw::Type::string())}}), {}},
      {"ntfy",
       settings({{"topic", fw::Value::string("t")}, {"token", fw::Value::string("x")}}),
       {"are: topic, server (optional)."}},
      {"jira",
       settings({{"base_url", fw::Value::string("https://j")}, {"email", fw::Value::string("a@b")}}),
       {"\"api_token\" is required", "\"project\" is required"}},
      // The keys of these kinds are the service's to judge.
      {"sms", settings({{"anything", fw::Value::string("x")}}), {}},
  };
  for (const auto& c : cases) {
    const fw::Value object =
        fw::Value::object(fw::Type::object({{"kind", fw::Type::string()}, {"config", mapType}}),
                          {{"kind", fw::Value::string(c.kind)}, {"config", c.config}});
    fw::Diagnostics diags;
    channelSettings()->validate({.path = fw::Path::root("config"), .configValue = c.config, .object = object},
                                diags);
    ASSERT_EQ(diags.size(), c.details.size()) << c.kind;
    for (std::size_t i = 0; i < c.details.size(); ++i)
      EXPECT_NE(diags[i].detail.find(c.details[i]), std::string::npos) << diags[i].detail;
  }
  // A misspelt key is reported on its own entry; no value is ever shown.
  const fw::Value config = settings({{"adress", fw::Value::string("secret-value")}});
  fw::Diagnostics diags;
  channelSettings()->validate(
      {.path = fw::Path::root("config_wo"),
       .configValue = config,
       .object = fw::Value::object(fw::Type::object({{"kind", fw::Type::string()}, {"config_wo", mapType}}),
                                   {{"kind", fw::Value::string("slack")}, {"config_wo", config}})},
      diags);
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags[0].attribute, fw::Path::root("config_wo").key("adress"));
  for (const auto& d : diags) EXPECT_EQ(d.detail.find("secret-value"), std::string::npos);
}

}  // namespace
}  // namespace kelvor::provider
