// Providers for exercising the server: one resource shaped like the provider's own (computed ids,
// defaults, a one-of validator, a replacement trigger) whose operations are set per test, and one
// for nested data.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tfprovider/defaults.h"
#include "tfprovider/model.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/provider.h"
#include "tfprovider/testing/harness.h"
#include "tfprovider/types.h"
#include "tfprovider/validators.h"

namespace tfprovider::fixtures {

// One set of callbacks is shared by pointer between a test, the provider and whatever its
// factories make. A test may therefore fill in or swap a callback after the server is built, since
// each forwarding method looks at the callback at the moment of the call. The forwarders test for
// an empty std::function first, because calling an empty one throws std::bad_function_call.
struct Hooks {
  // Runs for the page resources and for the lookup data source alike, so a test that counts calls
  // sees both kinds.
  std::function<void(const ConfigureRequest&, ConfigureResponse&)> configure;
  std::function<void(const CreateRequest&, CreateResponse&)> create;
  std::function<void(const ReadRequest&, ReadResponse&)> read;
  std::function<void(const UpdateRequest&, UpdateResponse&)> update;
  std::function<void(const DeleteRequest&, DeleteResponse&)> remove;
  // The one callback whose absence still leaves work done: ImportablePageResource then passes the
  // import id through to "id".
  std::function<void(const ImportStateRequest&, ImportStateResponse&)> importState;
  std::function<void(const DataSourceReadRequest&, DataSourceReadResponse&)> readData;
  std::function<void(const ProviderConfigureRequest&, ProviderConfigureResponse&)> configureProvider;
};

inline Schema pageSchema() {
  Schema s;
  s.description = "A page.";
  // The computed attributes differ on purpose in how they plan. "id" and "name" keep their state
  // value when the plan has them unknown, "visibility" and "active" fall back to defaults, and
  // "url" and "interval" have neither, so they can stay unknown until the operation answers. A
  // changed "kind" asks for replacement. "interval" is a plain number in the schema, narrowed by
  // the Int64 check.
  s.attributes = {
      {"id",
       {.type = Type::string(), .computed = true, .planModifiers = {planmodifiers::useStateForUnknown()}}},
      {"title", {.type = Type::string(), .required = true, .description = "Title."}},
      {"kind",
       {.type = Type::string(), .required = true, .planModifiers = {planmodifiers::requiresReplace()}}},
      {"visibility",
       {.type = Type::string(),
        .optional = true,
        .computed = true,
        .validators = {validators::stringOneOf({"members", "password", "public", "hidden"})},
        .defaultValue = defaults::staticString("public")}},
      {"active",
       {.type = Type::boolean(),
        .optional = true,
        .computed = true,
        .defaultValue = defaults::staticBool(true)}},
      {"url", {.type = Type::string(), .computed = true}},
      {"name",
       {.type = Type::string(),
        .optional = true,
        .computed = true,
        .planModifiers = {planmodifiers::useStateForUnknown()}}},
      {"interval",
       {.type = Type::number(),
        .optional = true,
        .computed = true,
        .typeValidation = &types::Int64::validateTerraform}},
      {"description", {.type = Type::string(), .optional = true, .sensitive = true}},
  };
  return s;
}

class PageResource : public Resource {
 public:
  explicit PageResource(std::shared_ptr<Hooks> hooks) : hooks_(std::move(hooks)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    // The provider's type name comes first: "test" gives "test_page", the name Fixture asks the
    // harness for.
    resp.typeName = req.providerTypeName + "_page";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = pageSchema(); }
  void Configure(const ConfigureRequest& req, ConfigureResponse& resp) override {
    // With no callback set the response is left as the caller prepared it; the other forwarders
    // below behave the same way.
    if (hooks_->configure) hooks_->configure(req, resp);
  }
  void Create(const CreateRequest& req, CreateResponse& resp) override {
    if (hooks_->create) hooks_->create(req, resp);
  }
  void Read(const ReadRequest& req, ReadResponse& resp) override {
    if (hooks_->read) hooks_->read(req, resp);
  }
  void Update(const UpdateRequest& req, UpdateResponse& resp) override {
    if (hooks_->update) hooks_->update(req, resp);
  }
  void Delete(const DeleteRequest& req, DeleteResponse& resp) override {
    if (hooks_->remove) hooks_->remove(req, resp);
  }

 protected:
  // Protected rather than private so that ImportablePageResource can reach importState.
  std::shared_ptr<Hooks> hooks_;
};

// The page resource with import support added through the second base. It is registered as
// "test_page", so schema and operations come from PageResource and only the import is its own.
class ImportablePageResource : public PageResource, public ResourceWithImportState {
 public:
  using PageResource::PageResource;
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_page";
  }
  void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) override {
    // A callback replaces the default import entirely; it must set the state itself, as the
    // passthrough does not run after it.
    if (hooks_->importState) {
      hooks_->importState(req, resp);
    } else {
      importStatePassthroughID("id", req, resp);
    }
  }
};

// The same schema and callbacks under a second type name, "test_fixed_page", but without
// ResourceWithImportState, which gives tests a resource that cannot be imported.
class FixedPageResource : public PageResource {
 public:
  using PageResource::PageResource;
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_fixed_page";
  }
};

class LookupDataSource : public DataSource {
 public:
  explicit LookupDataSource(std::shared_ptr<Hooks> hooks) : hooks_(std::move(hooks)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_lookup";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    // A required "name" goes in and a computed "id" comes out, the smallest schema on which a
    // lookup can be tested.
    resp.schema.attributes = {{"name", {.type = Type::string(), .required = true}},
                              {"id", {.type = Type::string(), .computed = true}}};
  }
  void Configure(const ConfigureRequest& req, ConfigureResponse& resp) override {
    if (hooks_->configure) hooks_->configure(req, resp);
  }
  void Read(const DataSourceReadRequest& req, DataSourceReadResponse& resp) override {
    if (hooks_->readData) hooks_->readData(req, resp);
  }

 private:
  std::shared_ptr<Hooks> hooks_;
};

class TestProvider : public Provider {
 public:
  explicit TestProvider(std::shared_ptr<Hooks> hooks) : hooks_(std::move(hooks)) {}
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    // This prefix is part of every type name built below, so changing it also breaks the
    // "test_page" lookups in Fixture.
    resp.typeName = "test";
    resp.version = "1.0.0";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.description = "Test provider.";
    resp.schema.attributes = {{"endpoint", {.type = Type::string(), .optional = true}},
                              {"api_key", {.type = Type::string(), .optional = true, .sensitive = true}}};
  }
  void Configure(const ProviderConfigureRequest& req, ProviderConfigureResponse& resp) override {
    if (hooks_->configureProvider) hooks_->configureProvider(req, resp);
  }
  std::vector<ResourceFactory> Resources() override {
    // Copied to a local so that the lambdas capture the shared pointer itself. Capturing this
    // would tie the factories to the provider object's lifetime.
    auto hooks = hooks_;
    return {[hooks] { return std::make_unique<ImportablePageResource>(hooks); },
            [hooks] { return std::make_unique<FixedPageResource>(hooks); }};
  }
  std::vector<DataSourceFactory> DataSources() override {
    auto hooks = hooks_;
    return {[hooks] { return std::make_unique<LookupDataSource>(hooks); }};
  }

 private:
  std::shared_ptr<Hooks> hooks_;
};

// The kit's harness over TestProvider, with the page's type at hand for tests of the wire itself.
struct Fixture {
  // The members are initialised in the order they are declared, and each later one needs an
  // earlier one: the harness factory copies hooks, server is taken from h, and page is looked up
  // through h. Reordering them would read members that are not yet built.
  std::shared_ptr<Hooks> hooks = std::make_shared<Hooks>();
  // The factory may run more than once, and every provider it makes gets the same callbacks.
  testing::Harness h{[hooks = hooks] { return std::make_unique<TestProvider>(hooks); }};
  ProviderServer& server = h.server();
  Type page = h.resourceType("test_page");

  Value object(std::map<std::string, Value> attributes) const {
    return h.resource("test_page", std::move(attributes));
  }
  // A null of the page's own type, which stands for "no resource", as in the prior state of a
  // create or the planned state of a delete.
  Value null() const { return Value::null(page); }
  DynamicValue wire(const Value& v) const { return testing::Harness::encode(v, page); }
  // An absent or undecodable answer is an unknown dynamic value, equal to no page.
  Value read(const std::optional<DynamicValue>& dv) const {
    // Filled by the decoder and then dropped, so a failed decode shows up only through the
    // returned value. A test that wants the message has to call the harness's decode itself.
    Diagnostics undecodable;
    return dv ? testing::Harness::decode(dv, page, undecodable) : Value::unknown(Type::dynamic());
  }
};

// The framework's test provider for nested data: a shelf with a map of tiers and a set of labels
// (nested attributes) and a list of rule blocks holding match blocks, all bound to models, each
// object with its own validators, defaults and plan modifiers. Shelves live in the process's
// memory; a shelf the process does not know is taken as its state says.
struct MatchModel {
  types::String Pattern;
  types::String Kind;
  // Ties each attribute name to a member and its options. schemaOf builds the schema from this
  // tuple, so the model and the schema cannot drift apart; a member left out here is no part of
  // the schema.
  static auto fields() {
    return std::make_tuple(field("pattern", &MatchModel::Pattern,
                                 {.required = true, .validators = {validators::stringLengthBetween(1, 20)}}),
                           field("kind", &MatchModel::Kind,
                                 {.optional = true,
                                  .computed = true,
                                  .validators = {validators::stringOneOf({"glob", "regex"})},
                                  .defaultValue = defaults::staticString("glob")}));
  }
};

// A rule may set target, scope or neither, but not both. Changing target asks for replacement of
// the shelf, while scope carries no such modifier. RuleID is unknown in the plan of a new rule
// until save fills it in.
struct RuleModel {
  types::Int64 Limit;
  types::String Mode;
  types::String RuleID;
  types::String Target;
  types::String Scope;
  types::List<types::Object<MatchModel>> Matches;
  static auto fields() {
    return std::make_tuple(
        field("limit", &RuleModel::Limit, {.required = true, .validators = {validators::int64AtLeast(1)}}),
        field("mode", &RuleModel::Mode,
              {.optional = true,
               .computed = true,
               .validators = {validators::stringOneOf({"soft", "hard"})},
               .defaultValue = defaults::staticString("soft")}),
        field("rule_id", &RuleModel::RuleID,
              {.computed = true, .planModifiers = {planmodifiers::useStateForUnknown()}}),
        field("target", &RuleModel::Target,
              {.optional = true,
               .validators = {validators::conflictsWith({"scope"})},
               .planModifiers = {planmodifiers::requiresReplace()}}),
        field("scope", &RuleModel::Scope, {.optional = true}), block("match", &RuleModel::Matches));
  }
};

// The validators on size require size or zone to be set: a tier with only a zone passes, one with
// only a mode does not. Size has no default, so it may stay null. The tiers made by tiersIn set
// only a zone and so meet this rule.
struct TierModel {
  types::Int64 Size;
  types::String Mode;
  types::String TierID;
  types::String Zone;
  static auto fields() {
    return std::make_tuple(
        field("size", &TierModel::Size,
              {.optional = true,
               .validators = {validators::int64Between(1, 10), validators::atLeastOneOf({"zone"})}}),
        field("mode", &TierModel::Mode,
              {.optional = true,
               .computed = true,
               .validators = {validators::stringOneOf({"soft", "hard"})},
               .defaultValue = defaults::staticString("soft")}),
        field("tier_id", &TierModel::TierID,
              {.computed = true, .planModifiers = {planmodifiers::useStateForUnknown()}}),
        field("zone", &TierModel::Zone,
              {.optional = true, .planModifiers = {planmodifiers::requiresReplace()}}));
  }
};

// Labels live in a set, where an element has no key or index and is known by its whole content.
// Once the default is applied, a label with key "a" and no color has the same content as one with
// key "a" and color "grey".
struct LabelModel {
  types::String Key;
  types::String Color;
  static auto fields() {
    return std::make_tuple(
        field("key", &LabelModel::Key, {.required = true}),
        field("color", &LabelModel::Color,
              {.optional = true, .computed = true, .defaultValue = defaults::staticString("grey")}));
  }
};

// Tiers and labels are optional attributes and may be null, whereas rules are a block, for which
// the upgrade and move code writes a known empty list when there are none. The id keeps its state
// value in later plans, so renaming a shelf does not change it.
struct ShelfModel {
  types::String ID;
  types::String Name;
  types::Map<types::Object<TierModel>> Tiers;
  types::Set<types::Object<LabelModel>> Labels;
  types::List<types::Object<RuleModel>> Rules;
  static auto fields() {
    return std::make_tuple(field("id", &ShelfModel::ID,
                                 {.computed = true, .planModifiers = {planmodifiers::useStateForUnknown()}}),
                           field("name", &ShelfModel::Name, {.required = true}),
                           field("tiers", &ShelfModel::Tiers, {.optional = true}),
                           field("labels", &ShelfModel::Labels, {.optional = true}),
                           block("rule", &ShelfModel::Rules));
  }
};

// Version 0 of the shelf: rules held only a limit, a tier only its zone.
struct RuleV0Model {
  // Limit is all that the upgrade can carry over from an old rule; mode and rule id have to be
  // made up there.
  types::Int64 Limit;
  static auto fields() { return std::make_tuple(field("limit", &RuleV0Model::Limit, {.required = true})); }
};

// The shape in which version 0 state is decoded. It has to go on matching that stored state, so
// changes to ShelfModel must not be copied here.
struct ShelfV0Model {
  types::String ID;
  types::String Name;
  types::Map<types::String> Tiers;
  types::List<types::Object<RuleV0Model>> Rules;
  static auto fields() {
    return std::make_tuple(field("id", &ShelfV0Model::ID, {.computed = true}),
                           field("name", &ShelfV0Model::Name, {.required = true}),
                           field("tiers", &ShelfV0Model::Tiers, {.optional = true}),
                           block("rule", &ShelfV0Model::Rules));
  }
};

// A rack of another provider version: a name and the zone of each tier.
struct RackModel {
  types::String ID;
  types::String Name;
  // The same key-to-zone map as the version 0 tiers, which lets the move and the upgrade share
  // tiersIn.
  types::Map<types::String> Zones;
  static auto fields() {
    return std::make_tuple(field("id", &RackModel::ID, {.computed = true}),
                           field("name", &RackModel::Name, {.required = true}),
                           field("zones", &RackModel::Zones, {.optional = true}));
  }
};

// The shelves this process made.
struct ShelfStore {
  // Guards shelves; ShelfResource takes it around each lookup, insertion and erasure.
  std::mutex mutex;
  std::map<std::string, ShelfModel> shelves;
};

// Holds no shelf data itself, only a pointer to the shared store, so separate instances made by
// the factory see the same shelves.
class ShelfResource : public Resource,
                      public ResourceWithImportState,
                      public ResourceWithUpgradeState,
                      public ResourceWithMoveState {
 public:
  explicit ShelfResource(std::shared_ptr<ShelfStore> store) : store_(std::move(store)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_shelf";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema = schemaOf<ShelfModel>("A shelf.");
    // Must stay in step with UpgradeState, whose entry for version 0 leads straight to this
    // version. Raising the number calls for an entry for version 1 as well.
    resp.schema.version = 1;
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}

  void Create(const CreateRequest& req, CreateResponse& resp) override {
    ShelfModel m;
    resp.diagnostics.append(req.plan.get(m));
    if (resp.diagnostics.hasError()) return;
    // The id must be set before save, which uses it as the store key. A shelf named "a" becomes
    // "shelf-a", and equal names give equal ids.
    m.ID = types::String::known("shelf-" + m.Name.value());
    save(m, resp.state, resp.diagnostics);
  }
  void Read(const ReadRequest& req, ReadResponse& resp) override {
    types::String id;
    resp.diagnostics.append(req.state.getAttribute("id", id));
    // Held to the end of the method because the iterator points into the shared map while the
    // state is written.
    std::lock_guard lock(store_->mutex);
    auto it = store_->shelves.find(id.value());
    if (it != store_->shelves.end()) {
      resp.diagnostics.append(resp.state.set(it->second));
    } else if (req.afterImport) {
      resp.state.removeResource();
    }
  }
  void Update(const UpdateRequest& req, UpdateResponse& resp) override {
    ShelfModel m;
    resp.diagnostics.append(req.plan.get(m));
    // The planned model replaces the stored one whole, under the id the plan kept from the state.
    // If the plan cannot be read, neither state nor store is touched.
    if (!resp.diagnostics.hasError()) save(m, resp.state, resp.diagnostics);
  }
  void Delete(const DeleteRequest& req, DeleteResponse& resp) override {
    types::String id;
    resp.diagnostics.append(req.state.getAttribute("id", id));
    std::lock_guard lock(store_->mutex);
    // Erasing an id that is not in the map does nothing, so deleting a shelf this process never
    // made succeeds too.
    store_->shelves.erase(id.value());
  }
  void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) override {
    // Sets the id alone; the other attributes come from the Read that follows with afterImport
    // set.
    importStatePassthroughID("id", req, resp);
  }

  std::map<std::int64_t, StateUpgrader> UpgradeState() override {
    // The key is the version the state was stored with, and the schema beside it is the one used
    // to decode that state.
    return {{0,
             {std::make_shared<const tfprovider::Schema>(schemaOf<ShelfV0Model>("")),
              [](const UpgradeStateRequest& req, UpgradeStateResponse& resp) {
                ShelfV0Model old;
                resp.diagnostics.append(req.state->get(old));
                if (resp.diagnostics.hasError()) return;
                // Labels did not exist in version 0 and are left at their default.
                ShelfModel m{.ID = old.ID, .Name = old.Name, .Tiers = tiersIn(old.Tiers)};
                std::vector<types::Object<RuleModel>> rules;
                // The size before each push serves as the index, so two old rules become "rule-0"
                // and "rule-1", the same pattern save uses. The values a plan would have supplied,
                // such as mode "soft", are written out here because this code builds the state
                // directly.
                for (const auto& rule : old.Rules.value())
                  rules.push_back(types::Object<RuleModel>::known(
                      {.Limit = rule.value().Limit,
                       .Mode = types::String::known("soft"),
                       .RuleID = types::String::known("rule-" + std::to_string(rules.size())),
                       .Matches = types::List<types::Object<MatchModel>>::known({})}));
                m.Rules = types::List<types::Object<RuleModel>>::known(std::move(rules));
                resp.diagnostics.append(resp.upgradedState.set(m));
              }}}};
  }

  std::vector<StateMover> MoveState() override {
    return {{std::make_shared<const tfprovider::Schema>(schemaOf<RackModel>("")),
             [](const MoveStateRequest& req, MoveStateResponse& resp) {
               // Returning with the response untouched declines the request: this mover only
               // handles racks whose state could be read with the schema above.
               if (req.sourceTypeName != "fwtest_rack" || !req.sourceState) return;
               RackModel rack;
               resp.diagnostics.append(req.sourceState->get(rack));
               if (resp.diagnostics.hasError()) return;
               // The rack's id is carried over as it is, without the "shelf-" prefix. The shelf is
               // not put in the store either, so later reads leave its state as written here.
               ShelfModel m{.ID = rack.ID,
                            .Name = rack.Name,
                            .Tiers = tiersIn(rack.Zones),
                            .Rules = types::List<types::Object<RuleModel>>::known({})};
               resp.diagnostics.append(resp.targetState.set(m));
             }}};
  }

 private:
  // One soft tier per zone, named after its key.
  static types::Map<types::Object<TierModel>> tiersIn(const types::Map<types::String>& zones) {
    // Null and unknown zones both give null tiers; value() is read only for a known map. A known
    // zone "a" under key "top" becomes a tier with mode "soft", id "tier-top" and zone "a".
    if (!zones.isKnown()) return types::Map<types::Object<TierModel>>::null();
    std::map<std::string, types::Object<TierModel>> tiers;
    for (const auto& [key, zone] : zones.value())
      tiers.emplace(key, types::Object<TierModel>::known({.Mode = types::String::known("soft"),
                                                          .TierID = types::String::known("tier-" + key),
                                                          .Zone = zone}));
    return types::Map<types::Object<TierModel>>::known(std::move(tiers));
  }

  // The service decides the ids of new rules and tiers.
  void save(ShelfModel m, State& state, Diagnostics& diags) {
    // Ids still unknown must be settled before the state is set, since an applied state may hold
    // no unknown values. A null or unknown list has no elements to visit and passes through.
    if (m.Rules.isKnown()) {
      auto rules = m.Rules.value();
      for (std::size_t i = 0; i < rules.size(); ++i) {
        RuleModel rule = rules[i].value();
        // Only unknown ids are filled, by position: if the first rule already has "rule-0" and the
        // second is new, the second gets "rule-1". Known ids, kept from the state by the plan
        // modifier, are not renumbered.
        if (rule.RuleID.isUnknown()) rule.RuleID = types::String::known("rule-" + std::to_string(i));
        // The element is worked on as a copy, so the changed rule has to be wrapped and put back,
        // and the list rebuilt below.
        rules[i] = types::Object<RuleModel>::known(std::move(rule));
      }
      m.Rules = types::List<types::Object<RuleModel>>::known(std::move(rules));
    }
    if (m.Tiers.isKnown()) {
      auto tiers = m.Tiers.value();
      for (auto& [key, tier] : tiers) {
        TierModel t = tier.value();
        // Built from the map key rather than a position, so adding or removing other tiers does
        // not affect it.
        if (t.TierID.isUnknown()) t.TierID = types::String::known("tier-" + key);
        tier = types::Object<TierModel>::known(std::move(t));
      }
      m.Tiers = types::Map<types::Object<TierModel>>::known(std::move(tiers));
    }
    // The state is written first and the store only if that succeeded, so a failed write leaves no
    // stored shelf behind.
    diags.append(state.set(m));
    if (diags.hasError()) return;
    // Taken here and not by the callers: std::mutex is not recursive, so Create and Update must
    // not hold it when they call save.
    std::lock_guard lock(store_->mutex);
    // Adds the shelf on create and replaces it on update, which lets both share this method.
    store_->shelves.insert_or_assign(m.ID.value(), m);
  }

  std::shared_ptr<ShelfStore> store_;
};

class ShelfProvider : public Provider {
 public:
  explicit ShelfProvider(std::shared_ptr<ShelfStore> store) : store_(std::move(store)) {}
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    // Gives the resource the name "fwtest_shelf"; the mover's "fwtest_rack" is written out in full
    // and does not follow a change made here.
    resp.typeName = "fwtest";
    resp.version = "1.0.0";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema.description = "Shelves."; }
  void Configure(const ProviderConfigureRequest&, ProviderConfigureResponse&) override {}
  std::vector<ResourceFactory> Resources() override {
    // Each resource shares the provider's store, so a shelf created through one instance can be
    // read through the next.
    return {[store = store_] { return std::make_unique<ShelfResource>(store); }};
  }
  std::vector<DataSourceFactory> DataSources() override { return {}; }

 private:
  std::shared_ptr<ShelfStore> store_;
};

inline Value str(std::string s) {
  return Value::string(std::move(s));
}
inline Value num(std::int64_t n) {
  return Value::number(Number::fromInt64(n));
}
// Unknown but typed as a string, unlike the unknown of dynamic type that Fixture::read returns for
// an absent answer.
inline Value unknownString() {
  return Value::unknown(Type::string());
}

}  // namespace tfprovider::fixtures
