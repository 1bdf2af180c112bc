#include "internal/provider/data_source_channel.h"

#include "internal/provider/api_mapping.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

namespace {

const Collection channels{.noun = "channel", .path = "/channels", .secrets = {"config"}};

struct channelLookup {
  using Model = channelDataModel;
  static constexpr std::string_view suffix = "_channel";
  static constexpr std::string_view description = "Find an existing channel (created in the UI) by name.";

  static bool read(const Client& c, std::stop_token stop, Model& m, fw::Diagnostics& diags) {
    const auto found = lookUp(c, stop, channels, types::String::null(),
                              {.member = "name", .one = "named", .many = "are named"}, m.Name, diags);
    if (found) m.fromAPI(*found);
    return found.has_value();
  }
};

struct channelsLookup {
  using Model = channelsDataModel;
  static constexpr std::string_view suffix = "_channels";
  static constexpr std::string_view description =
      "The account's alert channels, optionally only those of one kind: id, name, kind and the masked "
      "target of each, never their config.";

  static bool read(const Client& c, std::stop_token stop, Model& m, fw::Diagnostics& diags) {
    const auto kept = listWhere(
        c, stop, channels,
        [&](const json::Object& ch) {
          return !m.Kind.isKnown() || str(json::find(ch, "kind")) == m.Kind.value();
        },
        diags);
    if (!kept) return false;
    auto found = summaries<channelSummaryModel>(*kept, channels, stop, diags);
    if (!found) return false;
    m.Channels = std::move(*found);
    return true;
  }
};

}  // namespace

void channelDataModel::fromAPI(const json::Object& a) {
  ID = idFrom(a);
  readAnswer(a, *this);
}

channelSummaryModel channelSummaryModel::fromAPI(const json::Object& a) {
  channelSummaryModel m;
  m.ID = idFrom(a);
  readAnswer(a, m);
  return m;
}

std::unique_ptr<fw::DataSource> NewChannelDataSource() {
  return std::make_unique<apiDataSource<channelLookup>>();
}

std::unique_ptr<fw::DataSource> NewChannelsDataSource() {
  return std::make_unique<apiDataSource<channelsLookup>>();
}

}  // namespace kelvor::provider
