// terraform-provider-hello: a provider with one resource, hello_greeting, whose greeting follows
// from the name it is given. It keeps nothing outside Terraform's state.
#include <memory>
#include <string>
#include <tuple>

#include "tfprovider/model.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/provider.h"
#include "tfprovider/serve.h"
#include "tfprovider/types.h"

namespace tf = tfprovider;

struct GreetingModel {
  tf::types::String ID;
  tf::types::String Name;
  tf::types::String Greeting;

  static auto fields() {
    return std::make_tuple(
        tf::field("id", &GreetingModel::ID,
                  {.computed = true, .planModifiers = {tf::planmodifiers::useStateForUnknown()}}),
        tf::field("name", &GreetingModel::Name,
                  {.required = true,
                   .description = "Who to greet.",
                   .planModifiers = {tf::planmodifiers::requiresReplace()}}),
        tf::field("greeting", &GreetingModel::Greeting, {.computed = true, .description = "The greeting."}));
  }
};

class Greeting : public tf::Resource, public tf::ResourceWithImportState {
 public:
  void Metadata(const tf::MetadataRequest& req, tf::MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_greeting";
  }
  void Schema(const tf::SchemaRequest&, tf::SchemaResponse& resp) override {
    resp.schema = tf::schemaOf<GreetingModel>("A greeting for someone.");
  }
  void Configure(const tf::ConfigureRequest&, tf::ConfigureResponse&) override {}

  void Create(const tf::CreateRequest& req, tf::CreateResponse& resp) override {
    GreetingModel m;
    resp.diagnostics.append(req.plan.get(m));
    if (resp.diagnostics.hasError()) return;
    greet(m);
    resp.diagnostics.append(resp.state.set(m));
  }
  // The greeting is computed, never stored elsewhere: the state already holds all there is.
  void Read(const tf::ReadRequest& req, tf::ReadResponse& resp) override {
    if (!req.afterImport) return;
    GreetingModel m;
    resp.diagnostics.append(req.state.get(m));
    if (resp.diagnostics.hasError()) return;
    m.Name = m.ID;
    greet(m);
    resp.diagnostics.append(resp.state.set(m));
  }
  // Every change of name replaces the greeting, so an update has nothing to do.
  void Update(const tf::UpdateRequest& req, tf::UpdateResponse& resp) override {
    GreetingModel m;
    resp.diagnostics.append(req.plan.get(m));
    if (!resp.diagnostics.hasError()) resp.diagnostics.append(resp.state.set(m));
  }
  void Delete(const tf::DeleteRequest&, tf::DeleteResponse&) override {}
  void ImportState(const tf::ImportStateRequest& req, tf::ImportStateResponse& resp) override {
    tf::importStatePassthroughID("id", req, resp);
  }

 private:
  static void greet(GreetingModel& m) {
    m.ID = m.Name;
    m.Greeting = tf::types::String::known("Hello, " + m.Name.value() + "!");
  }
};

class Hello : public tf::Provider {
 public:
  void Metadata(const tf::ProviderMetadataRequest&, tf::ProviderMetadataResponse& resp) override {
    resp.typeName = "hello";
    resp.version = "0.1.0";
  }
  void Schema(const tf::SchemaRequest&, tf::SchemaResponse& resp) override {
    resp.schema.description = "Greets people.";
  }
  void Configure(const tf::ProviderConfigureRequest&, tf::ProviderConfigureResponse&) override {}
  std::vector<tf::ResourceFactory> Resources() override {
    return {[] { return std::make_unique<Greeting>(); }};
  }
  std::vector<tf::DataSourceFactory> DataSources() override { return {}; }
};

int main(int argc, char** argv) {
  return tf::serveMain(argc, argv,
                       {.providerFactory = [] { return std::make_unique<Hello>(); },
                        .address = "registry.terraform.io/example/hello"});
}
