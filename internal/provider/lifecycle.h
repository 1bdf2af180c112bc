// The create/read/update/delete/import pattern every Kelvor resource follows. A resource supplies
// its type suffix, noun and collection path, its model (with its body and fromAPI), and at most one
// special step; everything else is written here once.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "internal/framework/resource.h"
#include "internal/json/json.h"
#include "internal/provider/client.h"

namespace kelvor::provider {

// The Client in the provider data, or none before the provider is configured.
std::shared_ptr<const Client> clientFrom(const std::any& providerData);

// An id as one path segment: every byte outside the unreserved set is percent-encoded, dots too,
// so an id from the state or an import can never name another path ("../x", "a/b", "?", "#").
std::string pathSegment(std::string_view id);

// Adds the error for an operation that runs before the provider has been configured.
bool requireClient(const std::shared_ptr<const Client>& c, framework::Diagnostics& diags);

enum class Operation { Create, Read, Update };

template <class Derived, class Model>
class apiResource : public framework::Resource, public framework::ResourceWithImportState {
 public:
  void Metadata(const framework::MetadataRequest& req, framework::MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + std::string(Derived::suffix);
  }

  void Configure(const framework::ConfigureRequest& req, framework::ConfigureResponse&) override {
    c = clientFrom(req.providerData);
  }

  void Create(const framework::CreateRequest& req, framework::CreateResponse& resp) override {
    Model plan;
    if (!read(req.plan, plan, resp.diagnostics)) return;
    json::Object answer;
    if (!send(req.ctx, "POST", Derived::createPath(), requestBody(plan, req.ctx), answer, "Create",
              resp.diagnostics))
      return;
    Derived::fromAnswer(req.ctx, Operation::Create, plan, plan, answer);
    resp.diagnostics.append(resp.state.set(plan));
  }

  void Read(const framework::ReadRequest& req, framework::ReadResponse& resp) override {
    Model state;
    if (!read(req.state, state, resp.diagnostics) || !requireClient(c, resp.diagnostics)) return;
    json::Object answer;
    auto err = c->Do(req.ctx.stop, "GET", Derived::readPath(state.ID.value()), nullptr, &answer);
    if (IsNotFound(err)) {
      resp.state.removeResource();
      return;
    }
    if (err) {
      resp.diagnostics.addError(summary("Read"), err->text());
      return;
    }
    Derived::fromAnswer(req.ctx, Operation::Read, state, state, answer);
    resp.diagnostics.append(resp.state.set(state));
  }

  void Update(const framework::UpdateRequest& req, framework::UpdateResponse& resp) override {
    Model plan, prior;
    if (!read(req.plan, plan, resp.diagnostics) || !read(req.state, prior, resp.diagnostics)) return;
    json::Object answer;
    if (!send(req.ctx, "PUT", objectPath(prior.ID.value()), requestBody(plan, req.ctx), answer, "Update",
              resp.diagnostics))
      return;
    Derived::fromAnswer(req.ctx, Operation::Update, plan, prior, answer);
    resp.diagnostics.append(resp.state.set(plan));
  }

  void Delete(const framework::DeleteRequest& req, framework::DeleteResponse& resp) override {
    Model state;
    if (!read(req.state, state, resp.diagnostics) || !requireClient(c, resp.diagnostics)) return;
    auto err = c->Do(req.ctx.stop, "DELETE", objectPath(state.ID.value()));
    if (err && !IsNotFound(err)) resp.diagnostics.addError(summary("Delete"), err->text());
  }

  void ImportState(const framework::ImportStateRequest& req, framework::ImportStateResponse& resp) override {
    if (!Derived::acceptImportID(req.id, resp.diagnostics)) return;
    framework::importStatePassthroughID("id", req, resp);
  }

  // Every identifier is accepted; a wrong one is found by the read that follows the import.
  static bool acceptImportID(const std::string&, framework::Diagnostics&) { return true; }
  static std::string createPath() { return std::string(Derived::collection); }
  static std::string readPath(const std::string& id) { return objectPath(id); }

 protected:
  std::shared_ptr<const Client> c;

 private:
  // The object's own path, where update and delete (and, for most resources, read) go.
  static std::string objectPath(const std::string& id) {
    return std::string(Derived::collection) + "/" + pathSegment(id);
  }

  static std::string summary(std::string_view operation) {
    return std::string(operation) + " " + std::string(Derived::noun) + " failed";
  }

  static bool read(const framework::ObjectData& data, Model& model, framework::Diagnostics& diags) {
    diags.append(data.get(model));
    return !diags.hasError();
  }

  static json::Value requestBody(const Model& model, const framework::Context& ctx) {
    if constexpr (requires { model.toBody(ctx); }) {
      return model.toBody(ctx);
    } else {
      return model.body(ctx);
    }
  }

  bool send(const framework::Context& ctx, std::string_view method, const std::string& path,
            const json::Value& body, json::Object& answer, std::string_view operation,
            framework::Diagnostics& diags) const {
    if (!requireClient(c, diags)) return false;
    if (auto err = c->Do(ctx.stop, method, path, &body, &answer)) {
      diags.addError(summary(operation), err->text());
      return false;
    }
    return true;
  }
};

}  // namespace kelvor::provider
