#include "server/server.h"
#include "tfprovider/quote.h"
#include "tfprovider/value/json_codec.h"

namespace tfprovider::server {

namespace {

// The saved identity read with `schema`; nullopt with the error when it does not fit. An identity
// names the object, so one without an attribute required for import names nothing.
std::optional<Value> readRawIdentity(const RawState& raw, const IdentitySchema& schema, Diagnostics& diags) {
  const Type type = schema.type();
  std::string problem;
  Value identity;
  if (raw.json.empty()) {
    problem = "Terraform sent no saved identity.";
  } else if (!decodeJSON(raw.json, type, JSONDecodeOptions{.ignoreUndefinedAttributes = true}, identity,
                         problem)) {
    // The decoder's text names the codec's own types; the schema, in Terraform's type notation, says
    // what was expected in the configuration's terms.
    std::string form;
    for (const auto& [name, attr] : schema.attributes) {
      form += (form.empty() ? "" : ",") + goQuote(name) + ":" + attr.type.toJSON();
    }
    problem = "The saved identity is not a JSON object of the form {" + form + "}.";
  } else {
    for (const auto& [name, attr] : schema.attributes) {
      const Value* value = identity.isNull() ? nullptr : identity.attribute(name);
      if (attr.requiredForImport && (value == nullptr || value->isNull())) {
        problem = "The saved identity has no " + goQuote(name) + ", which the identity requires.";
        break;
      }
    }
    if (problem.empty()) return identity;
  }
  diags.addError(
      "Unable to Read Previously Saved Identity for UpgradeResourceIdentity",
      "There was an error reading the saved resource identity using the current resource identity "
      "schema.\n\nIf you manually modified the resource identity, you will need to manually modify "
      "it to match the current resource identity schema. Otherwise, please report this to the "
      "provider developer:\n\n" +
          problem);
  return std::nullopt;
}

std::string versionUpgradeMissing(std::int64_t version, const char* what) {
  return std::string("This resource was implemented ") + what +
         ", however Terraform was expecting an implementation for version " + std::to_string(version) +
         " upgrade.\n\nThis is always an issue with the Terraform Provider and should be reported to the "
         "provider developer.";
}

}  // namespace

void Server::UpgradeResourceIdentity(const UpgradeResourceIdentityRequest& req,
                                     UpgradeResourceIdentityResponse& resp) {
  if (!req.type.identity) {
    resp.diagnostics.addError("Resource Identity Not Found",
                              "The resource type has no identity to upgrade. This is always an issue with "
                              "Terraform or the provider and should be reported to the provider developer.");
    return;
  }
  const IdentitySchema& identity = *req.type.identity;
  if (req.version == identity.version) {
    resp.upgradedIdentity = readRawIdentity(req.rawIdentity, identity, resp.diagnostics);
    return;
  }

  const Context ctx = newContext();
  auto resource = configuredResource(req.type, ctx, resp.diagnostics);
  if (!resource) return;
  auto* upgradable = dynamic_cast<ResourceWithUpgradeIdentity*>(resource.get());
  if (upgradable == nullptr) {
    resp.diagnostics.addError("Unable to Upgrade Resource Identity",
                              versionUpgradeMissing(req.version, "without an UpgradeIdentity() method"));
    return;
  }
  const std::map<std::int64_t, IdentityUpgrader> upgraders = upgradable->UpgradeIdentity();
  const auto upgrader = upgraders.find(req.version);
  if (upgrader == upgraders.end() || !upgrader->second.upgrade) {
    resp.diagnostics.addError("Unable to Upgrade Resource Identity",
                              versionUpgradeMissing(req.version, "with an UpgradeIdentity() method"));
    return;
  }

  UpgradeIdentityRequest upgradeReq{ctx, std::nullopt, req.rawIdentity.json};
  if (const auto& priorSchema = upgrader->second.priorSchema) {
    upgradeReq.identity = readRawIdentity(req.rawIdentity, *priorSchema, resp.diagnostics);
    if (!upgradeReq.identity) return;
  }
  UpgradeIdentityResponse upgradeResp{Value::null(identity.type()), {}};
  upgrader->second.upgrade(upgradeReq, upgradeResp);
  resp.diagnostics.append(upgradeResp.diagnostics);
  if (resp.diagnostics.hasError()) return;
  // The identity names the object from now on: all of it must be there, in the current schema.
  const Value& upgraded = upgradeResp.upgradedIdentity;
  if (!(upgraded.type() == identity.type()) || !upgraded.isWhollyKnown() || upgraded.isNull()) {
    resp.diagnostics.addError(
        "Missing Upgraded Resource Identity",
        "After attempting a resource identity upgrade to version " + std::to_string(identity.version) +
            ", the provider did not return a whole identity of the current identity schema. Preventing the "
            "unexpected loss of resource identity data. This is always an issue with the Terraform Provider "
            "and should be reported to the provider developer.");
    return;
  }
  resp.upgradedIdentity = upgraded;
}

}  // namespace tfprovider::server
