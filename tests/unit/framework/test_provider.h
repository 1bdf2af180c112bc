// A provider for exercising the server: one resource shaped like the provider's own (computed ids,
// defaults, a one-of validator, a replacement trigger) whose operations are set per test.
#pragma once

#include <functional>
#include <memory>

#include "internal/framework/convert/provider_server.h"
#include "internal/framework/defaults.h"
#include "internal/framework/plan_modifiers.h"
#include "internal/framework/provider.h"
#include "internal/framework/types.h"
#include "internal/framework/validators.h"
#include "internal/framework/value/msgpack_codec.h"

namespace kelvor::framework::testing {

struct Hooks {
  std::function<void(const ConfigureRequest&, ConfigureResponse&)> configure;
  std::function<void(const CreateRequest&, CreateResponse&)> create;
  std::function<void(const ReadRequest&, ReadResponse&)> read;
  std::function<void(const UpdateRequest&, UpdateResponse&)> update;
  std::function<void(const DeleteRequest&, DeleteResponse&)> remove;
  std::function<void(const ImportStateRequest&, ImportStateResponse&)> importState;
  std::function<void(const DataSourceReadRequest&, DataSourceReadResponse&)> readData;
  std::function<void(const ProviderConfigureRequest&, ProviderConfigureResponse&)> configureProvider;
};

inline Schema pageSchema() {
  Schema s;
  s.description = "A page.";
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
    resp.typeName = req.providerTypeName + "_page";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = pageSchema(); }
  void Configure(const ConfigureRequest& req, ConfigureResponse& resp) override {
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
  std::shared_ptr<Hooks> hooks_;
};

class ImportablePageResource : public PageResource, public ResourceWithImportState {
 public:
  using PageResource::PageResource;
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_page";
  }
  void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) override {
    if (hooks_->importState) {
      hooks_->importState(req, resp);
    } else {
      importStatePassthroughID("id", req, resp);
    }
  }
};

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

// A server over TestProvider and helpers to speak to it in values rather than bytes.
struct Fixture {
  std::shared_ptr<Hooks> hooks = std::make_shared<Hooks>();
  ProviderServer server{[h = hooks] { return std::make_unique<TestProvider>(h); }};
  Type page = pageSchema().type();

  Value object(std::map<std::string, Value> attributes) const {
    return Value::object(page, std::move(attributes));
  }
  Value null() const { return Value::null(page); }
  DynamicValue wire(const Value& v) const { return DynamicValue{encodeMsgpack(v, page), ""}; }
  Value read(const std::optional<DynamicValue>& dv) const {
    Value v;
    std::string error;
    if (!dv || !decodeMsgpack(dv->msgpack, page, v, error)) return Value::unknown(Type::dynamic());
    return v;
  }
};

inline Value str(std::string s) {
  return Value::string(std::move(s));
}
inline Value num(std::int64_t n) {
  return Value::number(Number::fromInt64(n));
}
inline Value unknownString() {
  return Value::unknown(Type::string());
}

}  // namespace kelvor::framework::testing
