#include "internal/provider/text_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/time_zones.h"
#include "tfprovider/quote.h"

namespace kelvor::provider {
namespace {

namespace fw = tfprovider;

constexpr std::array<std::string_view, 6> kWebModes = {"uptime", "api", "keyword", "text", "price", "health"};
constexpr std::array<std::string_view, 9> kTargetModes = {"uptime", "api",   "tcp",    "domain",    "keyword",
                                                          "text",   "price", "health", "dependency"};

bool lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
char toLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), toLower);
  return out;
}

std::optional<int> number(std::string_view s) {
  int n = 0;
  if (s.empty() || s.size() > 6 || !std::ranges::all_of(s, digit)) return std::nullopt;
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

// Letters, digits, hyphens and dots, in labels of 1 to 63 characters that neither start nor end
// with a hyphen.
bool isDomainName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  if (name.back() == '.') name.remove_suffix(1);
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::ranges::all_of(label, [](char c) { return lower(toLower(c)) || digit(c) || c == '-'; }))
      return false;
    start = end + 1;
  }
  return true;
}

bool isWebAddress(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string s = lowered(url.substr(0, scheme));
  if (s != "http" && s != "https") return false;
  const std::string_view rest = url.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty() || host.front() == ':') return false;
  return std::ranges::none_of(url, [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
}

bool isHostPort(std::string_view target) {
  const std::size_t colon = target.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto port = number(target.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return false;
  const std::string_view host = target.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return true;  // an IPv6 address
  return isDomainName(host);
}

// One cron field: a list of items, each `*`, a value or a range, with an optional /step.
bool cronField(std::string_view field, int min, int max, const std::vector<std::string_view>& names) {
  auto value = [&](std::string_view s) -> std::optional<int> {
    if (auto n = number(s)) return *n >= min && *n <= max ? n : std::nullopt;
    const std::string name = lowered(s);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return min + static_cast<int>(i);
    return std::nullopt;
  };
  if (field.empty()) return false;
  std::size_t start = 0;
  while (start <= field.size()) {
    const std::size_t end = std::min(field.find(',', start), field.size());
    std::string_view item = field.substr(start, end - start);
    if (const std::size_t slash = item.find('/'); slash != std::string_view::npos) {
      const auto step = number(item.substr(slash + 1));
      if (!step || *step < 1) return false;
      item = item.substr(0, slash);
    }
    if (item != "*") {
      const std::size_t dash = item.find('-');
      if (dash == std::string_view::npos) {
        if (!value(item)) return false;
      } else {
        const auto from = value(item.substr(0, dash)), to = value(item.substr(dash + 1));
        if (!from || !to || *from > *to) return false;
      }
    }
    start = end + 1;
  }
  return true;
}

bool isCronSchedule(std::string_view text) {
  static const std::array<std::string_view, 7> kShorthands = {"@yearly", "@annually", "@monthly", "@weekly",
                                                              "@daily",  "@midnight", "@hourly"};
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  if (fields.size() == 1) return std::ranges::find(kShorthands, lowered(fields[0])) != kShorthands.end();
  static const std::vector<std::string_view> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  static const std::vector<std::string_view> kDays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  return fields.size() == 5 && cronField(fields[0], 0, 59, {}) && cronField(fields[1], 0, 23, {}) &&
         cronField(fields[2], 1, 31, {}) && cronField(fields[3], 1, 12, kMonths) &&
         cronField(fields[4], 0, 7, kDays);
}

// A status code, a class such as 2xx, or a range of codes such as 200-299.
bool isStatusItem(std::string_view item) {
  auto code = [](std::string_view s) {
    const auto n = number(s);
    return s.size() == 3 && n && *n >= 100 && *n <= 599;
  };
  if (item.size() == 3 && item[0] >= '1' && item[0] <= '5' && toLower(item[1]) == 'x' &&
      toLower(item[2]) == 'x')
    return true;
  const std::size_t dash = item.find('-');
  if (dash == std::string_view::npos) return code(item);
  const std::string_view from = item.substr(0, dash), to = item.substr(dash + 1);
  return code(from) && code(to) && *number(from) <= *number(to);
}

bool isStatusPattern(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!isStatusItem(item)) return false;
    start = end + 1;
  }
  return true;
}

// A rule on a string's text; `check` sees every known text, the empty one only where it is not how
// the attribute is cleared.
class TextRule : public fw::Validator {
 public:
  std::string markdownDescription() const override { return description(); }
  bool accepts(const fw::Type& type) const override { return type.kind() == fw::Type::Kind::String; }

  void validate(const fw::ValidatorRequest& req, fw::Diagnostics& diags) const override {
    const fw::Value& v = req.configValue;
    if (!v.isKnown() || v.type().kind() != fw::Type::Kind::String) return;
    if (v.asString().empty() && emptyClears()) return;
    const std::string problem = check(req, v.asString());
    if (problem.empty()) return;
    diags.addAttributeError(req.path, "Invalid Attribute Value",
                            "Attribute " + req.path.text() + " " + problem);
  }

 private:
  virtual bool emptyClears() const { return true; }
  // What is wrong with the text, or empty.
  virtual std::string check(const fw::ValidatorRequest& req, const std::string& text) const = 0;
};

class WebAddress : public TextRule {
 public:
  std::string description() const override {
    return "must be an absolute http:// or https:// address, such as https://example.com/health";
  }

 private:
  std::string check(const fw::ValidatorRequest&, const std::string& text) const override {
    return isWebAddress(text) ? "" : description() + ", got: " + text;
  }
};

class DomainName : public TextRule {
 public:
  std::string description() const override {
    return "must be a domain name such as status.example.com, without a scheme, path or port";
  }

 private:
  std::string check(const fw::ValidatorRequest&, const std::string& text) const override {
    return isDomainName(text) ? "" : description() + ", got: " + text;
  }
};

class MonitorTarget : public TextRule {
 public:
  std::string description() const override {
    return "must be an absolute http(s) address for the modes uptime, api, keyword, text, price and health, "
           "host:port for tcp and a domain name for domain";
  }

 private:
  // Only the modes without a target may clear it.
  bool emptyClears() const override { return false; }

  std::string check(const fw::ValidatorRequest& req, const std::string& text) const override {
    const fw::Value* mode = req.object.attribute("mode");
    if (mode == nullptr || !mode->isKnown() || mode->type().kind() != fw::Type::Kind::String) return "";
    const std::string& m = mode->asString();
    if (text.empty())
      return std::ranges::find(kTargetModes, m) == kTargetModes.end()
                 ? ""
                 : "must not be empty for mode " + fw::goQuote(m) + ": it names what the monitor checks";
    if (std::ranges::find(kWebModes, m) != kWebModes.end() && !isWebAddress(text))
      return "must be an absolute http:// or https:// address for a " + m + " monitor, got: " + text;
    if (m == "tcp" && !isHostPort(text))
      return "must be host:port (such as db.example.com:5432) for a tcp monitor, got: " + text;
    if (m == "domain" && !isDomainName(text))
      return "must be a domain name (such as example.com, without a scheme or path) for a domain monitor, "
             "got: " +
             text;
    return "";
  }
};

class CronSchedule : public TextRule {
 public:
  std::string description() const override {
    return "must be a cron expression of five fields (minute hour day-of-month month day-of-week), such as "
           "\"*/15 * * * *\", or a shorthand such as @daily";
  }

 private:
  std::string check(const fw::ValidatorRequest&, const std::string& text) const override {
    return isCronSchedule(text) ? "" : description() + ", got: " + text;
  }
};

class ExpectStatus : public TextRule {
 public:
  std::string description() const override {
    return "must be a status code such as 200, a class such as 2xx, a range such as 200-299, or a "
           "comma-separated list of them; 2xx is the service's default";
  }

 private:
  bool emptyClears() const override { return false; }
  std::string check(const fw::ValidatorRequest&, const std::string& text) const override {
    return isStatusPattern(text) ? "" : description() + ", got: " + fw::goQuote(text);
  }
};

class TimeZone : public TextRule {
 public:
  std::string description() const override {
    return "must be a name of the IANA time zone database (release " + std::string(timeZoneRelease()) +
           "), such as UTC, Europe/Berlin or America/New_York; UTC is the service's default";
  }

 private:
  bool emptyClears() const override { return false; }
  std::string check(const fw::ValidatorRequest&, const std::string& text) const override {
    return isTimeZone(text) ? "" : description() + ", got: " + fw::goQuote(text);
  }
};

// The settings a kind of channel takes, as the channel form has them.
struct KindSettings {
  std::string_view kind;
  std::vector<std::string_view> required;
  std::vector<std::string_view> optional;
};

const std::vector<KindSettings>& kindSettings() {
  static const std::vector<KindSettings> kinds = {
      {"webhook", {"url"}, {"secret"}},
      {"slack", {"url"}, {}},
      {"discord", {"url"}, {}},
      {"teams", {"url"}, {}},
      {"googlechat", {"url"}, {}},
      {"telegram", {"chat_id"}, {}},
      {"email", {"to"}, {}},
      {"ntfy", {"topic"}, {"server"}},
      {"pagerduty", {"routing_key"}, {}},
      {"opsgenie", {"api_key"}, {}},
      {"jira", {"base_url", "email", "api_token", "project"}, {}},
  };
  return kinds;
}

class ChannelSettings : public fw::Validator {
 public:
  std::string description() const override {
    std::string s = "the keys the channel's kind takes:";
    for (const KindSettings& k : kindSettings()) s += " " + std::string(k.kind) + " {" + keyList(k) + "};";
    return s + " other kinds are not checked";
  }
  std::string markdownDescription() const override { return description(); }
  bool accepts(const fw::Type& type) const override {
    return type.kind() == fw::Type::Kind::Map && type.element().kind() == fw::Type::Kind::String;
  }
  std::vector<std::string> siblings() const override { return {"kind"}; }

  // Keys only: the values are secrets.
  void validate(const fw::ValidatorRequest& req, fw::Diagnostics& diags) const override {
    const fw::Value& settings = req.configValue;
    const fw::Value* kind = req.object.attribute("kind");
    if (!settings.isKnown() || kind == nullptr || !kind->isKnown() ||
        kind->type().kind() != fw::Type::Kind::String)
      return;
    const auto rule = std::ranges::find(kindSettings(), kind->asString(), &KindSettings::kind);
    if (rule == kindSettings().end()) return;
    const std::string forKind = " for kind " + fw::goQuote(std::string(rule->kind));
    const std::string takes = " The settings" + forKind + " are: " + keyList(*rule) + ".";
    for (const auto& [key, value] : settings.entries()) {
      if (std::ranges::find(rule->required, key) != rule->required.end() ||
          std::ranges::find(rule->optional, key) != rule->optional.end())
        continue;
      diags.addAttributeError(req.path.key(key), "Unknown channel setting",
                              fw::goQuote(key) + " is not a setting" + forKind + "." + takes);
    }
    for (std::string_view key : rule->required) {
      const auto it = settings.entries().find(std::string(key));
      const bool missing = it == settings.entries().end() || it->second.isNull() ||
                           (it->second.isKnown() && it->second.asString().empty());
      if (!missing) continue;
      diags.addAttributeError(req.path, "Missing channel setting",
                              "The setting " + fw::goQuote(std::string(key)) + " is required" + forKind +
                                  " and must not be empty." + takes);
    }
  }

 private:
  static std::string keyList(const KindSettings& k) {
    std::string s;
    for (std::string_view key : k.required) s += (s.empty() ? "" : ", ") + std::string(key);
    for (std::string_view key : k.optional) s += (s.empty() ? "" : ", ") + std::string(key) + " (optional)";
    return s;
  }
};

}  // namespace

std::shared_ptr<const tfprovider::Validator> expectStatus() {
  return std::make_shared<ExpectStatus>();
}
std::shared_ptr<const tfprovider::Validator> timeZone() {
  return std::make_shared<TimeZone>();
}
std::shared_ptr<const tfprovider::Validator> channelSettings() {
  return std::make_shared<ChannelSettings>();
}

const std::vector<std::string>& monitorModes() {
  static const std::vector<std::string> modes = {"uptime",    "api",  "tcp",     "domain",
                                                 "keyword",   "text", "price",   "health",
                                                 "heartbeat", "flow", "browser", "dependency"};
  return modes;
}
const std::vector<std::string>& channelKinds() {
  static const std::vector<std::string> kinds = {"webhook",  "slack", "discord", "teams",     "googlechat",
                                                 "telegram", "email", "ntfy",    "pagerduty", "opsgenie",
                                                 "jira",     "sms",   "call",    "oncall"};
  return kinds;
}
const std::vector<std::string>& httpMethods() {
  static const std::vector<std::string> methods = {"GET",   "HEAD",   "POST",   "PUT",
                                                   "PATCH", "DELETE", "OPTIONS"};
  return methods;
}
const std::vector<std::string>& keywordRules() {
  static const std::vector<std::string> rules = {"appears", "disappears"};
  return rules;
}
const std::vector<std::string>& priceRules() {
  static const std::vector<std::string> rules = {"any", "below", "above", "pct"};
  return rules;
}
const std::vector<std::string>& dnsRecordTypes() {
  static const std::vector<std::string> types = {"A", "AAAA", "MX", "NS", "TXT", "CNAME"};
  return types;
}

std::shared_ptr<const tfprovider::Validator> webAddress() {
  return std::make_shared<WebAddress>();
}
std::shared_ptr<const tfprovider::Validator> domainName() {
  return std::make_shared<DomainName>();
}
std::shared_ptr<const tfprovider::Validator> monitorTarget() {
  return std::make_shared<MonitorTarget>();
}
std::shared_ptr<const tfprovider::Validator> cronSchedule() {
  return std::make_shared<CronSchedule>();
}

std::vector<std::string> modesWithTarget() {
  return {kTargetModes.begin(), kTargetModes.end()};
}

}  // namespace kelvor::provider
