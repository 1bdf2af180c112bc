#include "tfprovider/resource.h"

#include "tfprovider/types.h"

namespace tfprovider {

std::string importID(const ImportStateRequest& req, const std::string& attribute) {
  if (!req.id.empty() || req.identity.isNull()) return req.id;
  const Value* v = req.identity.attribute(attribute);
  return v != nullptr && v->isKnown() && v->type().kind() == Type::Kind::String ? v->asString() : "";
}

void importStatePassthroughID(const std::string& attribute, const ImportStateRequest& req,
                              ImportStateResponse& resp) {
  if (attribute.empty()) {
    resp.diagnostics.addError(
        "Resource Import Passthrough Missing Attribute Path",
        "This is always an error in the provider. Please report the following to the provider developer:\n\n"
        "Resource ImportState method call to ImportStatePassthroughID path must be set to a valid attribute "
        "path "
        "that can accept a string value.");
    return;
  }
  // An empty id sets nothing; Terraform refuses empty import ids before asking the provider.
  const std::string id = importID(req, attribute);
  if (!id.empty()) resp.diagnostics.append(resp.state.setAttribute(attribute, types::String::known(id)));
}

}  // namespace tfprovider
