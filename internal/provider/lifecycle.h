// The create/read/update/delete/import pattern every Kelvor resource follows. A resource supplies
// the hooks ResourceHooks names: its model, its type suffix, noun and collection path, and at most
// one special step; everything else is written here once.
#pragma once

#include <any>
#include <concepts>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/json/json.h"
#include "internal/provider/api_mapping.h"
#include "internal/provider/bulk_read.h"
#include "internal/provider/client.h"
#include "internal/provider/helpers.h"
#include "tfprovider/identity.h"
#include "tfprovider/model.h"
#include "tfprovider/resource.h"

namespace kelvor::provider {

// The Client in the provider data, or none before the provider is configured.
std::shared_ptr<const Client> clientFrom(const std::any& providerData);

// An id as one path segment: every byte outside the unreserved set is percent-encoded, dots too,
// so an id from the state or an import can never name another path ("../x", "a/b", "?", "#").
std::string pathSegment(std::string_view id);

// Adds the error for an operation that runs before the provider has been configured.
bool requireClient(const std::shared_ptr<const Client>& c, tfprovider::Diagnostics& diags);

// What a failed create tells the user: the object may exist on the service without being in the state,
// and how to bring it in rather than create a second one.
std::string mayExistText(std::string_view noun, std::string_view typeName);

// The error text for a success answer that names no usable object.
std::string noID(std::string_view method, std::string_view path, std::string_view problem);

// Whether two ids name the same object: as integers when both read as one ("+42", "042" and "42"),
// else as texts.
bool sameID(std::string_view a, std::string_view b);

// The service's own text of an id a user gives (an import id, an identity's id): decimal digits without
// a leading "+" or zeros, so one object is never known by two texts. Nothing for any other text,
// or a number past what an id can be.
std::optional<std::string> canonicalID(std::string_view given);

// An id as a message shows it: cut after 64 bytes, with its length, so that a long one (a state
// edited by hand, a mistaken paste) does not fill the message.
std::string shownID(std::string_view id);

// The error detail for an import id canonicalID refuses; the same for every resource type.
std::string badImportID(std::string_view given);

// Adds the diagnostics for a failed request: a validation error about a body member on the attribute
// of that name (or its "_json" form), all else on the resource, with `hint` after the text.
void addRequestError(const Error& err, const std::string& summary, const tfprovider::Schema& schema,
                     const std::string& hint, tfprovider::Diagnostics& diags);

// What a response mapping is for: the read after an import has only the id to start from.
enum class Operation { Create, Read, ImportRead, Update };

// What a Kelvor resource supplies to the lifecycle; everything else is written once, below.
//
// Required:
//   using Model = ...;             its model record: fields() with each attribute and its API mapping,
//                                  and toBody(ctx) when the request body needs more than the mapping
//   suffix, noun, collection, description
//                                  the type name after "kelvor", the noun its diagnostics use, the
//                                  collection path on the service, the schema's description
//   fromAnswer(ctx, op, m, prior, answer)
//                                  fills the model from the service's answer, with the resource's one
//                                  special step
// Optional, with their defaults:
//   createPath()                   collection
//   readPath(id)                   collection/<id>
//   addWriteOnly(body, config, prior)
//                                  nothing: puts write-only values from the configuration into a
//                                  create's (prior null) or an update's request body
// For its list resource (list.h) also nameKey, the answer key of the name it is listed by, and
// optionally listFilters(schema) and listMatches(config, object).
template <class H>
concept ResourceHooks = tfprovider::Model<typename H::Model> &&
    requires(const tfprovider::Context& ctx, typename H::Model& m, const json::Object& answer) {
  { H::suffix } -> std::convertible_to<std::string_view>;
  { H::noun } -> std::convertible_to<std::string_view>;
  { H::collection } -> std::convertible_to<std::string_view>;
  { H::description } -> std::convertible_to<std::string_view>;
  H::fromAnswer(ctx, Operation::Read, m, m, answer);
};

// The write-only values a request body carried, and what it would have held without them.
struct WriteOnlySent {
  json::Object planned;               // the body before the write-only values were put in
  std::set<std::string> members{};    // the members that carry them
  std::vector<std::string> values{};  // their texts
};

WriteOnlySent writeOnlySent(json::Object planned, const json::Object& sent);

// An answer member that holds a write-only value is not stored: it is given the planned body's value,
// or taken out when the body has none; the members taken out are returned, for keepPlanned. One found
// under another member than it was sent in (echoed into a target or a URL) is warned about.
std::set<std::string, std::less<>> withoutWriteOnly(json::Object& answer, const WriteOnlySent& sent,
                                                     tfprovider::Diagnostics& diags);

// The fields of the members taken out of an answer keep the value the plan held for them, when it was
// known; otherwise they keep what the answer's mapping gave them.
template <tfprovider::Model M>
void keepPlanned(M& model, const M& planned, const std::set<std::string, std::less<>>& withheld) {
  std::vector<const void*> before;
  tfprovider::forEachApiField(planned, [&](std::string_view, const tfprovider::ApiMapping&, const auto& v) {
    before.push_back(&v);
  });
  std::size_t i = 0;
  tfprovider::forEachApiField(model, [&](std::string_view key, const tfprovider::ApiMapping&, auto& v) {
    const auto& held = *static_cast<const std::remove_reference_t<decltype(v)>*>(before[i++]);
    if (withheld.contains(key) && held.isKnown()) v = held;
  });
}

template <ResourceHooks H>
struct Hooks {
  using Model = typename H::Model;

  static std::string createPath() {
    if constexpr (requires { H::createPath(); }) {
      return H::createPath();
    } else {
      return std::string(H::collection);
    }
  }
  static std::string readPath(const std::string& id) {
    if constexpr (requires { H::readPath(id); }) {
      return H::readPath(id);
    } else {
      return objectPath(id);
    }
  }
  static json::Value body(const Model& model, const tfprovider::Context& ctx) {
    if constexpr (requires { model.toBody(ctx); }) {
      return model.toBody(ctx);
    } else {
      return apiBody(model);
    }
  }
  // The model from a create's or an update's answer, which never stores a write-only value it holds.
  static void fromWriteAnswer(const tfprovider::Context& ctx, Operation op, Model& plan, const Model& prior,
                              json::Object& answer, const WriteOnlySent& sent,
                              tfprovider::Diagnostics& diags) {
    const auto withheld = withoutWriteOnly(answer, sent, diags);
    const Model planned = plan;
    H::fromAnswer(ctx, op, plan, prior, answer);
    keepPlanned(plan, planned, withheld);
  }
  // Write-only values live only in the configuration, which is read only for a resource that has any.
  static bool addWriteOnly(json::Value& body, const tfprovider::Config& config, const Model* prior,
                           WriteOnlySent& sent, tfprovider::Diagnostics& diags) {
    if constexpr (requires(json::Object & b, const Model& m, const Model* p) { H::addWriteOnly(b, m, p); }) {
      Model configured;
      diags.append(config.get(configured));
      if (diags.hasError()) return false;
      json::Object planned = body.asObject();
      H::addWriteOnly(body.asObject(), configured, prior);
      sent = writeOnlySent(std::move(planned), body.asObject());
    }
    return true;
  }
  // The object's own path, where update and delete (and, for most resources, read) go.
  static std::string objectPath(const std::string& id) {
    return std::string(H::collection) + "/" + pathSegment(id);
  }
};

// Every resource is known by its service id: it is the identity, and what an import by identity names.
tfprovider::IdentitySchema idIdentity();

template <ResourceHooks H>
class apiResource : public tfprovider::Resource,
                    public tfprovider::ResourceWithImportState,
                    public tfprovider::ResourceWithIdentity {
  using Model = typename H::Model;
  using hooks = Hooks<H>;

 public:
  void Metadata(const tfprovider::MetadataRequest& req, tfprovider::MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + std::string(H::suffix);
  }

  void Schema(const tfprovider::SchemaRequest&, tfprovider::SchemaResponse& resp) override {
    resp.schema = tfprovider::schemaOf<Model>(std::string(H::description));
  }

  void Configure(const tfprovider::ConfigureRequest& req, tfprovider::ConfigureResponse&) override {
    c = clientFrom(req.providerData);
  }

  void Create(const tfprovider::CreateRequest& req, tfprovider::CreateResponse& resp) override {
    Model plan;
    if (!read(req.plan, plan, resp.diagnostics) || !requireClient(c, resp.diagnostics)) return;
    json::Object answer;
    const std::string path = hooks::createPath();
    json::Value body = hooks::body(plan, req.ctx);
    WriteOnlySent sent;
    if (!hooks::addWriteOnly(body, req.config, nullptr, sent, resp.diagnostics)) return;
    const WriteGuard writing(*c, H::collection);
    if (auto created = c->Do(req.ctx.stop, "POST", path, &body, &answer); !created) {
      addRequestError(created.error(), summary("Create"), schema(),
                      created.error().mayHaveActed() ? mayExist() : "", resp.diagnostics);
      return;
    }
    const Result<std::string> id = answerID(answer);
    if (!id) {
      resp.diagnostics.addError(summary("Create"), noID("POST", path, id.error()) + "\n\n" + mayExist());
      return;
    }
    hooks::fromWriteAnswer(req.ctx, Operation::Create, plan, plan, answer, sent, resp.diagnostics);
    plan.ID = types::String::known(*id);
    resp.diagnostics.append(resp.state.set(plan));
  }

  void Read(const tfprovider::ReadRequest& req, tfprovider::ReadResponse& resp) override {
    Model state;
    if (!read(req.state, state, resp.diagnostics) || !requireClient(c, resp.diagnostics)) return;
    if (!hasID(state, "Read", resp.diagnostics)) return;
    const types::String id = state.ID;
    const std::string path = hooks::readPath(id.value());
    json::Object answer;
    const auto got = readObject(*c, req.ctx.stop, H::collection, id.value(), path, answer);
    if (IsNotFound(got)) {
      resp.state.removeResource();
      return;
    }
    if (!got) {
      resp.diagnostics.addError(summary("Read"), got.error().text());
      return;
    }
    if (!answersFor(answer, id.value(), "GET", path, summary("Read"), resp.diagnostics)) return;
    H::fromAnswer(req.ctx, req.afterImport ? Operation::ImportRead : Operation::Read, state, state, answer);
    state.ID = id;
    resp.diagnostics.append(resp.state.set(state));
  }

  void Update(const tfprovider::UpdateRequest& req, tfprovider::UpdateResponse& resp) override {
    Model plan, prior;
    if (!read(req.plan, plan, resp.diagnostics) || !read(req.state, prior, resp.diagnostics) ||
        !requireClient(c, resp.diagnostics) || !hasID(prior, "Update", resp.diagnostics))
      return;
    const std::string path = hooks::objectPath(prior.ID.value());
    json::Object answer;
    json::Value body = hooks::body(plan, req.ctx);
    WriteOnlySent sent;
    if (!hooks::addWriteOnly(body, req.config, &prior, sent, resp.diagnostics)) return;
    const WriteGuard writing(*c, H::collection);
    if (auto updated = c->Do(req.ctx.stop, "PUT", path, &body, &answer); !updated) {
      addRequestError(updated.error(), summary("Update"), schema(), "", resp.diagnostics);
      return;
    }
    if (!answersFor(answer, prior.ID.value(), "PUT", path, summary("Update"), resp.diagnostics)) return;
    hooks::fromWriteAnswer(req.ctx, Operation::Update, plan, prior, answer, sent, resp.diagnostics);
    plan.ID = prior.ID;
    resp.diagnostics.append(resp.state.set(plan));
  }

  void Delete(const tfprovider::DeleteRequest& req, tfprovider::DeleteResponse& resp) override {
    Model state;
    if (!read(req.state, state, resp.diagnostics) || !requireClient(c, resp.diagnostics) ||
        !hasID(state, "Delete", resp.diagnostics))
      return;
    const WriteGuard writing(*c, H::collection);
    const auto deleted = c->Do(req.ctx.stop, "DELETE", hooks::objectPath(state.ID.value()));
    if (!deleted && !IsNotFound(deleted))
      resp.diagnostics.addError(summary("Delete"), deleted.error().text());
  }

  // Refused before any request, so a typo costs nothing, and made canonical before it is stored, so
  // "09" and "9" cannot become two resources for one object.
  void ImportState(const tfprovider::ImportStateRequest& req,
                   tfprovider::ImportStateResponse& resp) override {
    const std::string given = tfprovider::importID(req, "id");
    const std::optional<std::string> id = canonicalID(given);
    if (!id) {
      resp.diagnostics.addError("Bad import id", badImportID(given));
      return;
    }
    resp.diagnostics.append(resp.state.setAttribute("id", types::String::known(*id)));
  }

  void IdentitySchema(const tfprovider::IdentitySchemaRequest&,
                      tfprovider::IdentitySchemaResponse& resp) override {
    resp.identitySchema = idIdentity();
  }

 private:
  std::shared_ptr<const Client> c;

  static const tfprovider::Schema& schema() {
    static const tfprovider::Schema s = tfprovider::schemaOf<Model>("");
    return s;
  }

  static std::string summary(std::string_view operation) {
    return std::string(operation) + " " + std::string(H::noun) + " failed";
  }

  static bool read(const tfprovider::ObjectData& data, Model& model, tfprovider::Diagnostics& diags) {
    diags.append(data.get(model));
    return !diags.hasError();
  }

  // Whether the prior state names an object. One edited by hand may hold a null or empty id, and a
  // request for it would go to the collection itself.
  static bool hasID(const Model& state, std::string_view operation, tfprovider::Diagnostics& diags) {
    if (state.ID.isKnown() && !state.ID.value().empty()) return true;
    diags.addError(summary(operation),
                   "The state holds no id for this " + std::string(H::noun) +
                       " (it is null or empty), so it names no object on the service and nothing was sent. "
                       "Import the object again, or remove it from the state (terraform state rm).");
    return false;
  }

  static std::string mayExist() {
    return mayExistText(H::noun, std::string("kelvor") + std::string(H::suffix));
  }

  // Whether the answer describes the object the state names: it holds a usable id, and the same one.
  // Otherwise an error, and the state keeps what it held.
  static bool answersFor(const json::Object& answer, const std::string& stateID, std::string_view method,
                         const std::string& path, const std::string& summary,
                         tfprovider::Diagnostics& diags) {
    const Result<std::string> id = answerID(answer);
    if (!id) {
      diags.addError(summary, noID(method, path, id.error()));
      return false;
    }
    if (!sameID(*id, stateID)) {
      diags.addError(summary, std::string(method) + " " + path + " answered with the object " + *id +
                                  " instead of " + shownID(stateID) + "; the state is left as it was.");
      return false;
    }
    return true;
  }
};

}  // namespace kelvor::provider
