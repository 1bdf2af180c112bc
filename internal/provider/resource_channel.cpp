#include "internal/provider/resource_channel.h"

#include "internal/provider/api_mapping.h"
#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resources.h"
#include "internal/provider/secret_values.h"

namespace kelvor::provider {

namespace fw = tfprovider;

void channelModel::fromAPI(const fw::Context&, const json::Object& answer, bool keepConfig) {
  ID = idFrom(answer);
  readAnswer(answer, *this);
  if (!keepConfig) readField(answer, "config", {.read = fw::ReadPolicy::Replace}, Config);
}

namespace {

// A channel read without a config (just imported) takes the service's; otherwise the user's stays.
struct channelHooks {
  using Model = channelModel;
  static constexpr std::string_view suffix = "_channel";
  static constexpr std::string_view noun = "channel";
  static constexpr std::string_view collection = "/channels";
  static constexpr std::string_view nameKey = "name";
  static constexpr std::string_view description =
      "An alert channel. `config` (or `config_wo`) keys depend on `kind`: webhook {url, secret?}, "
      "slack/discord/teams/googlechat "
      "{url}, telegram {chat_id}, email {to}, ntfy {topic, server?}, pagerduty {routing_key}, opsgenie "
      "{api_key}, jira {base_url, email, api_token, project}, sms/call/oncall {\u2026}. Same fields as the "
      "channel form.";

  static void fromAnswer(const fw::Context& ctx, Operation op, channelModel& m, const channelModel&,
                         const json::Object& answer) {
    noteSecrets(answer, {"config"});
    m.fromAPI(ctx, answer, op != Operation::ImportRead);
  }

  // Sent with every create and update, not only when its version changes: an update that carried no
  // config at all would leave the service free to reset it.
  static void addWriteOnly(json::Object& body, const channelModel& config, const channelModel*) {
    if (config.ConfigWO.isKnown()) body.insert_or_assign("config", stringObject(config.ConfigWO));
  }
};

}  // namespace

std::unique_ptr<fw::Resource> NewChannelResource() {
  return std::make_unique<apiResource<channelHooks>>();
}

std::unique_ptr<fw::ListResource> NewChannelListResource() {
  return std::make_unique<apiListResource<channelHooks>>();
}

}  // namespace kelvor::provider
