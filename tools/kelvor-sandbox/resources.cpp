#include "tools/kelvor-sandbox/resources.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace kelvor::sandbox {
namespace {

using F = FieldType;

const std::vector<Field> kMonitorFields = {
    {.name = "name", .type = F::String, .required = true, .nonEmpty = true},
    {.name = "mode",
     .type = F::String,
     .required = true,
     .choices = {"uptime", "api", "tcp", "domain", "keyword", "text", "price", "health", "heartbeat", "flow",
                 "browser", "dependency"}},
    {.name = "url", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "interval_minutes", .type = F::Integer, .defaultValue = 5, .minimum = 1},
    {.name = "tags", .type = F::StringList, .defaultValue = Json::array()},
    {.name = "channel_ids", .type = F::IntegerList, .defaultValue = Json::array()},
    {.name = "escalation_channel_ids", .type = F::IntegerList, .defaultValue = Json::array()},
    {.name = "escalation_minutes", .type = F::Integer, .defaultValue = 0, .minimum = 0},
    {.name = "method", .type = F::String, .defaultValue = "GET", .nonEmpty = true},
    {.name = "headers", .type = F::StringMap, .defaultValue = Json::object()},
    {.name = "body", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "expect_status", .type = F::String, .defaultValue = "2xx"},
    {.name = "assertions", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "max_latency_ms", .type = F::Integer, .defaultValue = nullptr, .nullable = true, .minimum = 1},
    {.name = "ssl_alert_days", .type = F::Integer, .defaultValue = 14, .minimum = 0},
    {.name = "security_alerts", .type = F::Boolean, .defaultValue = false},
    {.name = "confirm_retry", .type = F::Boolean, .defaultValue = true},
    {.name = "repeat_alert_minutes", .type = F::Integer, .defaultValue = 0, .minimum = 0},
    {.name = "selector", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "keyword", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "keyword_rule",
     .type = F::String,
     .defaultValue = "appears",
     .choices = {"appears", "disappears"}},
    {.name = "price_rule",
     .type = F::String,
     .defaultValue = "any",
     .choices = {"any", "below", "above", "pct"}},
    {.name = "price_threshold", .type = F::Number, .defaultValue = nullptr, .nullable = true},
    {.name = "period_minutes", .type = F::Integer, .defaultValue = nullptr, .nullable = true, .minimum = 1},
    {.name = "grace_minutes", .type = F::Integer, .defaultValue = 5, .minimum = 0},
    {.name = "schedule_cron", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "schedule_tz", .type = F::String, .defaultValue = "UTC"},
    {.name = "max_duration_minutes",
     .type = F::Integer,
     .defaultValue = nullptr,
     .nullable = true,
     .minimum = 1},
    {.name = "steps", .type = F::ObjectList, .defaultValue = nullptr, .nullable = true},
    {.name = "script", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "domain_alert_days", .type = F::Integer, .defaultValue = 30, .minimum = 0},
    {.name = "dns_watch", .type = F::StringList, .defaultValue = Json::array()},
    {.name = "health_secret", .type = F::String, .defaultValue = nullptr, .nullable = true, .secret = true},
    {.name = "slo_target", .type = F::Number, .defaultValue = nullptr, .nullable = true},
    {.name = "anomaly_alerts", .type = F::Boolean, .defaultValue = false},
    {.name = "active", .type = F::Boolean, .defaultValue = true},
};

const std::vector<Field> kChannelFields = {
    {.name = "kind",
     .type = F::String,
     .required = true,
     .choices = {"webhook", "slack", "discord", "teams", "googlechat", "telegram", "email", "ntfy",
                 "pagerduty", "opsgenie", "jira", "sms", "call", "oncall"}},
    {.name = "name", .type = F::String, .nonEmpty = true},
    {.name = "config", .type = F::StringMap, .defaultValue = Json::object(), .secret = true},
};

const std::vector<Field> kStatusPageFields = {
    {.name = "title", .type = F::String, .required = true, .nonEmpty = true},
    {.name = "slug", .type = F::String, .required = true},
    {.name = "description", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "monitor_ids", .type = F::IntegerList, .defaultValue = Json::array()},
    {.name = "groups", .type = F::ObjectList, .defaultValue = Json::array(), .nullable = true},
    {.name = "custom_domain", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "support_url", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "logo_url", .type = F::String, .defaultValue = nullptr, .nullable = true},
    {.name = "visibility",
     .type = F::String,
     .defaultValue = "members",
     .choices = {"members", "password", "public", "hidden"}},
    {.name = "password", .type = F::String, .nullable = true},
    {.name = "hide_branding", .type = F::Boolean, .defaultValue = false},
    {.name = "show_latency", .type = F::Boolean, .defaultValue = true},
    {.name = "custom_css", .type = F::String, .defaultValue = nullptr, .nullable = true},
};

const std::vector<Field> kServerFields = {
    {.name = "name", .type = F::String, .required = true, .nonEmpty = true},
    {.name = "tags", .type = F::StringList, .defaultValue = Json::array()},
    {.name = "channel_ids", .type = F::IntegerList, .defaultValue = Json::array()},
    {.name = "rules", .type = F::Object, .defaultValue = Json::object(), .nullable = true},
};

std::string textOr(const Json& data, const char* key, std::string fallback = {}) {
  const auto it = data.find(key);
  return it != data.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Slugs become a path segment of the page's URL, so they keep to a safe alphabet.
bool validSlug(std::string_view slug) {
  if (slug.empty() || slug.size() > 64 || !isLowerAlnum(slug.front())) return false;
  for (char c : slug) {
    if (!isLowerAlnum(c) && c != '-') return false;
  }
  return true;
}

// A custom domain becomes the host of the page's URL: letters, digits, dots and hyphens only.
bool validDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253 || domain.front() == '.' || domain.front() == '-') return false;
  for (char c : domain) {
    const bool ok = isLowerAlnum(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

class MonitorResource final : public Resource {
 public:
  std::string_view collection() const override { return "monitors"; }
  std::span<const Field> fields() const override { return kMonitorFields; }
  std::span<const std::string_view> computedKeys() const override { return kComputed; }

  void prepare(Entry& entry, bool) const override {
    if (textOr(entry.data, "mode") == "heartbeat" && !entry.internal.contains("ping_token")) {
      entry.internal["ping_token"] = randomHex(16);
    }
  }

  void checkObject(const Entry& entry, FieldErrors& errors) const override {
    const auto it = entry.data.find("slo_target");
    if (it == entry.data.end() || !it->is_number()) return;
    const double target = it->get<double>();
    if (target <= 0) errors.addBody("slo_target", "Input should be greater than 0", "greater_than");
    if (target > 100)
      errors.addBody("slo_target", "Input should be less than or equal to 100", "less_than_equal");
  }

 protected:
  void addComputed(Json& answer, const Entry& entry, const std::string& baseUrl, bool) const override {
    const bool heartbeat = textOr(entry.data, "mode") == "heartbeat" && entry.internal.contains("ping_token");
    answer["ping_url"] = heartbeat ? Json(baseUrl + "/ping/" + textOr(entry.internal, "ping_token")) : Json();
  }

 private:
  static constexpr std::array<std::string_view, 2> kComputed = {"id", "ping_url"};
};

class ChannelResource final : public Resource {
 public:
  std::string_view collection() const override { return "channels"; }
  std::span<const Field> fields() const override { return kChannelFields; }
  std::span<const std::string_view> computedKeys() const override { return kComputed; }

  void prepare(Entry& entry, bool) const override {
    if (!entry.data.contains("name")) entry.data["name"] = textOr(entry.data, "kind") + " channel";
  }

 protected:
  void addComputed(Json& answer, const Entry& entry, const std::string&, bool) const override {
    static constexpr std::array<const char*, 8> kDestinationKeys = {
        "url", "base_url", "to", "chat_id", "routing_key", "topic", "phone", "api_key"};
    answer["target"] = "";
    const auto config = entry.data.find("config");
    if (config == entry.data.end() || !config->is_object()) return;
    for (const char* key : kDestinationKeys) {
      const std::string destination = textOr(*config, key);
      if (!destination.empty()) {
        answer["target"] = maskDestination(destination);
        return;
      }
    }
  }

 private:
  static constexpr std::array<std::string_view, 2> kComputed = {"id", "target"};
};

class StatusPageResource final : public Resource {
 public:
  std::string_view collection() const override { return "status-pages"; }
  std::span<const Field> fields() const override { return kStatusPageFields; }
  std::span<const std::string_view> computedKeys() const override { return kComputed; }

  void prepare(Entry& entry, bool create) const override {
    if (const auto it = entry.data.find("password"); it != entry.data.end()) {
      entry.internal["password"] = *it;
      entry.data.erase(it);
    }
    if (create) entry.internal["signature"] = randomHex(16);
  }

  void checkObject(const Entry& entry, FieldErrors& errors) const override {
    if (!validSlug(textOr(entry.data, "slug"))) {
      errors.addBody("slug", "String should match pattern '^[a-z0-9][a-z0-9-]{0,63}$'",
                     "string_pattern_mismatch");
    }
    const std::string domain = textOr(entry.data, "custom_domain");
    if (!domain.empty() && !validDomain(domain)) {
      errors.addBody("custom_domain", "Value error, not a domain name", "value_error");
    }
    if (textOr(entry.data, "visibility") == "password" && textOr(entry.internal, "password").empty()) {
      errors.addBody("password", "Value error, a password page needs a password", "value_error");
    }
  }

  std::optional<std::string> conflict(const Collection& pages, std::int64_t id,
                                      const Entry& entry) const override {
    const std::string slug = textOr(entry.data, "slug");
    for (const auto& [otherId, other] : pages.entries) {
      if (otherId != id && textOr(other.data, "slug") == slug) return "Slug already in use";
    }
    return std::nullopt;
  }

 protected:
  void addComputed(Json& answer, const Entry& entry, const std::string& baseUrl, bool) const override {
    const std::string domain = textOr(entry.data, "custom_domain");
    const std::string url =
        domain.empty() ? baseUrl + "/s/" + textOr(entry.data, "slug") : "https://" + domain;
    const std::string visibility = textOr(entry.data, "visibility");
    answer["url"] = url;
    answer["private_url"] = visibility == "members" || visibility == "password"
                                ? Json(url + "?sig=" + textOr(entry.internal, "signature"))
                                : Json();
  }

 private:
  static constexpr std::array<std::string_view, 3> kComputed = {"id", "url", "private_url"};
};

class ServerResource final : public Resource {
 public:
  std::string_view collection() const override { return "servers"; }
  std::span<const Field> fields() const override { return kServerFields; }
  std::span<const std::string_view> computedKeys() const override { return kComputed; }

  void prepare(Entry& entry, bool create) const override {
    if (!create) return;
    entry.data["hostname"] = "";
    entry.data["online"] = false;
    entry.internal["token"] = "ksa_" + randomHex(20);
  }

 protected:
  void addComputed(Json& answer, const Entry& entry, const std::string& baseUrl,
                   bool created) const override {
    if (!created) return;
    const std::string token = textOr(entry.internal, "token");
    answer["token"] = token;
    answer["install_command"] = "curl -fsSL " + baseUrl + "/install.sh | sudo KELVOR_TOKEN=" + token + " sh";
  }

 private:
  static constexpr std::array<std::string_view, 5> kComputed = {"id", "token", "install_command", "hostname",
                                                                "online"};
};

const MonitorResource kMonitors;
const ChannelResource kChannels;
const StatusPageResource kStatusPages;
const ServerResource kServers;
const std::array<const Resource*, 4> kResources = {&kMonitors, &kChannels, &kStatusPages, &kServers};

}  // namespace

Json Resource::answer(std::int64_t id, const Entry& entry, const std::string& baseUrl, bool created) const {
  Json out = entry.data;
  out["id"] = id;
  addComputed(out, entry, baseUrl, created);
  return out;
}

const Resource* findResource(std::string_view collection) {
  for (const Resource* resource : kResources) {
    if (resource->collection() == collection) return resource;
  }
  return nullptr;
}

std::string maskDestination(std::string_view destination) {
  static constexpr std::string_view kEllipsis = "\u2026";
  if (const auto scheme = destination.find("://"); scheme != std::string_view::npos) {
    const auto hostStart = scheme + 3;
    auto hostEnd = destination.find_first_of("/?#", hostStart);
    if (hostEnd == std::string_view::npos) hostEnd = destination.size();
    std::string_view authority = destination.substr(hostStart, hostEnd - hostStart);
    // Credentials in the authority never reach the answer.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string masked = std::string(destination.substr(0, hostStart)) + std::string(authority);
    const std::string_view rest = destination.substr(hostEnd);
    if (!rest.empty() && rest != "/") masked += "/" + std::string(kEllipsis);
    return masked;
  }
  if (const auto at = destination.find('@'); at != std::string_view::npos && at > 0) {
    return std::string(destination.substr(0, 1)) + std::string(kEllipsis) +
           std::string(destination.substr(at));
  }
  if (destination.size() > 4)
    return std::string(kEllipsis) + std::string(destination.substr(destination.size() - 4));
  return std::string(kEllipsis);
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    throw std::runtime_error("the system's random generator failed");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char b : raw) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

}  // namespace kelvor::sandbox
