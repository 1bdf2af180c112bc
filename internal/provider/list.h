// The list resource every Kelvor resource type offers to `terraform query`: the service's whole
// collection, narrowed by the list block's filters, each object mapped as a read after an import
// maps it. The service lists without filters or paging, so every filter applies here.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/provider/lifecycle.h"
#include "internal/provider/lookup.h"
#include "tfprovider/list_resource.h"

namespace kelvor::provider {

// Whether `text` contains `part`, ASCII letters compared without case; an empty part is in every text.
bool containsIgnoringCase(std::string_view text, std::string_view part);

// The list config's string attribute `name`, or empty when it is not set; an error when the list
// resource's schema has no such string attribute.
std::string filterText(const tfprovider::Config& config, const std::string& name,
                       tfprovider::Diagnostics& diags);

// The list resource of the resource type whose hooks are R (see ResourceHooks).
template <ResourceHooks R>
class apiListResource : public tfprovider::ListResource {
  using Model = typename R::Model;

 public:
  void Metadata(const tfprovider::MetadataRequest& req, tfprovider::MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + std::string(R::suffix);
  }

  void ListResourceConfigSchema(const tfprovider::SchemaRequest&, tfprovider::SchemaResponse& resp) override {
    resp.schema.description = "Finds the account's existing " + std::string(R::noun) +
                              "s for terraform query, each with its id as identity, to import them.";
    resp.schema.attributes["name_contains"] = {
        .type = tfprovider::Type::string(),
        .optional = true,
        .description = "Only the objects whose " + std::string(R::nameKey) +
                       " contains this text, letters compared without case."};
    if constexpr (requires { R::listFilters(resp.schema); }) R::listFilters(resp.schema);
  }

  void Configure(const tfprovider::ConfigureRequest& req, tfprovider::ConfigureResponse&) override {
    c = clientFrom(req.providerData);
  }

  void List(const tfprovider::ListRequest& req, const tfprovider::ListSink& push) override {
    const std::string summary = "List " + std::string(R::noun) + "s failed";
    tfprovider::ListResult failure;
    if (!requireClient(c, failure.diagnostics)) {
      push(std::move(failure));
      return;
    }
    const std::string nameContains = filterText(req.config, "name_contains", failure.diagnostics);
    if (failure.diagnostics.hasError()) {
      push(std::move(failure));
      return;
    }
    // The listing is mapped as it is read, so memory follows the limit rather than the collection.
    // An object without an id counts against the limit like one listed, but all of them make one
    // diagnostic; an object listed again is left out, and all of those make one warning.
    std::int64_t counted = 0;
    std::int64_t withoutID = 0;
    std::string firstProblem;
    std::set<std::string> seen;
    std::set<std::string> repeated;
    const ObjectSink each = [&](json::Object&& object) {
      if (counted >= req.limit) return false;
      const std::string name = str(json::find(object, R::nameKey));
      if (!containsIgnoringCase(name, nameContains)) return true;
      if constexpr (requires { R::listMatches(req.config, object, failure.diagnostics); }) {
        const bool matches = R::listMatches(req.config, object, failure.diagnostics);
        if (failure.diagnostics.hasError()) return false;
        if (!matches) return true;
      }
      const Result<std::string> id = answerID(object);
      if (!id) {
        if (withoutID++ == 0) firstProblem = id.error();
        return ++counted < req.limit;
      }
      if (!seen.insert(*id).second) {
        repeated.insert(*id);
        return true;
      }
      // As a read right after an import: a model holding only the id.
      tfprovider::ListResult result = req.newResult();
      Model model;
      model.ID = types::String::known(*id);
      R::fromAnswer(req.ctx, Operation::ImportRead, model, model, object);
      model.ID = types::String::known(*id);
      result.displayName = name;
      result.diagnostics.append(result.resource.set(model));
      ++counted;
      return push(std::move(result)) && counted < req.limit;
    };
    if (auto listed = c->Do(req.ctx.stop, "GET", std::string(R::collection), nullptr, &each); !listed) {
      failure.diagnostics.addError(summary, listed.error().text());
    }
    if (failure.diagnostics.hasError()) {
      push(std::move(failure));
      return;
    }
    tfprovider::ListResult summaries;
    if (withoutID > 0) {
      summaries.diagnostics.addError(
          summary, noID("GET", R::collection, firstProblem) + "\n\n" + std::to_string(withoutID) +
                       " listed " + std::string(R::noun) + (withoutID == 1 ? " has" : "s have") +
                       " no usable id and cannot be imported.");
    }
    if (!repeated.empty()) {
      summaries.diagnostics.addWarning("Objects listed more than once", listedTwice(R::noun, repeated));
    }
    if (!summaries.diagnostics.empty()) push(std::move(summaries));
  }

 private:
  std::shared_ptr<const Client> c;
};

}  // namespace kelvor::provider
