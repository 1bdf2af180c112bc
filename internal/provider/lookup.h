// Finding existing objects on the service for the data sources: each lookup is one request, a read
// of one object by its id or one list of a whole collection, and an answer that cannot name exactly
// one object is an error rather than a guess.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/provider/client.h"
#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/secret_values.h"
#include "tfprovider/data_source.h"
#include "tfprovider/model.h"

namespace kelvor::provider {

// One collection of the service as the lookups see it.
struct Collection {
  std::string_view noun;  // "status page"
  std::string_view path;  // "/status-pages"
  // Where one object is read, when it is not path/<id>.
  std::string (*objectPath)(std::string_view id) = nullptr;
  // The members of its objects that hold secrets.
  std::vector<std::string_view> secrets;
};

// A member of the collection's objects that a lookup matches exactly, and how messages say it.
struct Key {
  std::string_view member;  // "slug"
  std::string_view one;     // "with the slug": no status page with the slug x
  std::string_view many;    // "have the slug": 2 status pages have the slug x
};

// The objects of the collection that `keep` accepts, in one request read as it arrives: the others
// are never held.
std::optional<std::vector<json::Object>> listWhere(const Client& c, std::stop_token stop,
                                                   const Collection& of,
                                                   const std::function<bool(const json::Object&)>& keep,
                                                   tfprovider::Diagnostics& diags);

// Whether the call was cancelled, with the error when it was: a long listing stops between objects.
bool cancelled(std::stop_token stop, const Collection& of, tfprovider::Diagnostics& diags);

// The warning detail for `noun`s ("monitor") the service listed more than once.
std::string listedTwice(std::string_view noun, const std::set<std::string>& ids);

// The listed objects, each as S::fromAPI maps it, in the order listed; one without a usable id is an
// error, and one listed again is left out, all of those with one warning. A cancelled call stops
// between objects.
template <class S>
std::optional<types::List<types::Object<S>>> summaries(const std::vector<json::Object>& listed,
                                                       const Collection& of, std::stop_token stop,
                                                       tfprovider::Diagnostics& diags) {
  std::vector<types::Object<S>> out;
  std::set<std::string> seen;
  std::set<std::string> repeated;
  for (const json::Object& object : listed) {
    if (cancelled(stop, of, diags)) return std::nullopt;
    const Result<std::string> id = answerID(object);
    if (!id) {
      diags.addError("List " + std::string(of.noun) + "s failed", noID("GET", of.path, id.error()));
      return std::nullopt;
    }
    if (!seen.insert(*id).second) {
      repeated.insert(*id);
      continue;
    }
    out.push_back(types::Object<S>::known(S::fromAPI(object)));
  }
  if (!repeated.empty()) diags.addWarning("Objects listed more than once", listedTwice(of.noun, repeated));
  return types::List<types::Object<S>>::known(std::move(out));
}

// The object with `id`, or the one object whose `key` member is exactly `wanted` when no id is set.
// A missing object, several objects, or an answer without a usable id is an error.
std::optional<json::Object> lookUp(const Client& c, std::stop_token stop, const Collection& of,
                                   const types::String& id, const Key& key, const types::String& wanted,
                                   tfprovider::Diagnostics& diags);

// The two attributes a lookup of one object is configured by: the id, or the key attribute
// `key`; exactly one of them. The other one is filled in from the object found.
tfprovider::AttributeSpec lookupByID(const std::string& key);
tfprovider::AttributeSpec lookupByKey(std::string description);

// An attribute filled from the object found. With Replace, what the answer leaves out is the type's
// empty value; with KeepPrior it stays null (a data source's computed fields start null).
tfprovider::AttributeSpec found(std::string description,
                                tfprovider::ReadPolicy read = tfprovider::ReadPolicy::Replace);

// The data source of a type whose lookup D supplies (see DataSourceHooks).
//   using Model = ...;          its model record
//   suffix, description         the type name after "kelvor", the schema's description
//   read(client, stop, model, diags)
//                               fills the model from the service; false after an error
template <class D>
concept DataSourceHooks = tfprovider::Model<typename D::Model> &&
    requires(const Client& c, std::stop_token stop, typename D::Model& m, tfprovider::Diagnostics& diags) {
  { D::suffix } -> std::convertible_to<std::string_view>;
  { D::description } -> std::convertible_to<std::string_view>;
  { D::read(c, stop, m, diags) } -> std::same_as<bool>;
};

template <DataSourceHooks D>
class apiDataSource : public tfprovider::DataSource {
  using Model = typename D::Model;

 public:
  void Metadata(const tfprovider::MetadataRequest& req, tfprovider::MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + std::string(D::suffix);
  }

  void Schema(const tfprovider::SchemaRequest&, tfprovider::SchemaResponse& resp) override {
    resp.schema = tfprovider::schemaOf<Model>(std::string(D::description));
  }

  void Configure(const tfprovider::ConfigureRequest& req, tfprovider::ConfigureResponse&) override {
    c = clientFrom(req.providerData);
  }

  void Read(const tfprovider::DataSourceReadRequest& req, tfprovider::DataSourceReadResponse& resp) override {
    Model model;
    resp.diagnostics.append(req.config.get(model));
    if (resp.diagnostics.hasError() || !requireClient(c, resp.diagnostics)) return;
    if (!D::read(*c, req.ctx.stop, model, resp.diagnostics)) return;
    resp.diagnostics.append(resp.state.set(model));
  }

 private:
  std::shared_ptr<const Client> c;
};

}  // namespace kelvor::provider
