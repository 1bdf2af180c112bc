#include "internal/provider/resource_channel.h"

#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = framework;

json::Object channelModel::body(const fw::Context&) const {
  json::Object out{{"kind", Kind.value()}, {"config", stringObject(Config)}};
  if (Name.isKnown()) out.emplace("name", Name.value());
  return out;
}

void channelModel::fromAPI(const fw::Context&, const json::Object& answer, bool keepConfig) {
  ID = idFrom(answer);
  Kind = types::String::known(str(json::find(answer, "kind")));
  Name = types::String::known(str(json::find(answer, "name")));
  Target = types::String::known(str(json::find(answer, "target")));
  if (keepConfig) return;
  std::map<std::string, types::String> config;
  if (const json::Value* c = json::find(answer, "config"); c && c->isObject()) {
    for (const auto& [k, v] : c->asObject()) config.emplace(k, types::String::known(str(v)));
  }
  Config = types::Map<types::String>::known(std::move(config));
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
      "An alert channel. `config` keys depend on `kind`: webhook {url, secret?}, "
      "slack/discord/teams/googlechat "
      "{url}, telegram {chat_id}, email {to}, ntfy {topic, server?}, pagerduty {routing_key}, opsgenie "
      "{api_key}, jira {base_url, email, api_token, project}, sms/call/oncall {\u2026}. Same fields as the "
      "channel form.";

  static void fromAnswer(const fw::Context& ctx, Operation op, channelModel& m, const channelModel&,
                         const json::Object& answer) {
    m.fromAPI(ctx, answer, op != Operation::ImportRead);
  }
};

class channelDataSource : public fw::DataSource {
 public:
  void Metadata(const fw::MetadataRequest& req, fw::MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_channel";
  }

  void Schema(const fw::SchemaRequest&, fw::SchemaResponse& resp) override {
    resp.schema = fw::schemaOf<channelDataModel>("Find an existing channel (created in the UI) by name.");
  }

  void Configure(const fw::ConfigureRequest& req, fw::ConfigureResponse&) override {
    c = clientFrom(req.providerData);
  }

  void Read(const fw::DataSourceReadRequest& req, fw::DataSourceReadResponse& resp) override {
    channelDataModel model;
    resp.diagnostics.append(req.config.get(model));
    if (resp.diagnostics.hasError() || !requireClient(c, resp.diagnostics)) return;

    std::vector<json::Object> channels;
    if (auto err = c->Do(req.ctx.stop, "GET", "/channels", nullptr, &channels)) {
      resp.diagnostics.addError("List channels failed", err->text());
      return;
    }
    const std::string& wanted = model.Name.value();
    std::vector<const json::Object*> matches;
    for (const auto& ch : channels) {
      if (str(json::find(ch, "name")) == wanted) matches.push_back(&ch);
    }
    if (matches.empty()) {
      resp.diagnostics.addError("Channel not found", "No channel named " + wanted);
      return;
    }
    // Names are not unique (unnamed channels all share "<kind> channel"); picking one of several
    // could send alerts to the wrong place.
    if (matches.size() > 1) {
      std::string ids;
      for (const auto* ch : matches) ids += (ids.empty() ? "" : ", ") + answerID(*ch).value_or("?");
      resp.diagnostics.addError(
          "Channel name is ambiguous",
          std::to_string(matches.size()) + " channels are named " + wanted + " (ids " + ids +
              "). Rename them in Kelvor so the name is unique, or refer to the channel by its id "
              "instead of this lookup.");
      return;
    }
    const json::Object& found = *matches.front();
    std::string problem;
    const std::optional<std::string> id = answerID(found, &problem);
    if (!id) {
      resp.diagnostics.addError("List channels failed", noID("GET", "/channels", problem));
      return;
    }
    model.ID = types::String::known(*id);
    model.Kind = types::String::known(str(json::find(found, "kind")));
    resp.diagnostics.append(resp.state.set(model));
  }

 private:
  std::shared_ptr<const Client> c;
};

}  // namespace

std::unique_ptr<fw::Resource> NewChannelResource() {
  return std::make_unique<apiResource<channelHooks>>();
}

std::unique_ptr<fw::ListResource> NewChannelListResource() {
  return std::make_unique<apiListResource<channelHooks>>();
}

std::unique_ptr<fw::DataSource> NewChannelDataSource() {
  return std::make_unique<channelDataSource>();
}

}  // namespace kelvor::provider
