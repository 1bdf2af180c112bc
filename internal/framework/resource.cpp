/*
 * Seeds the state of an import by copying the id from the request into one string attribute.
 * Problems go into the response's diagnostics, including whatever setAttribute returns.
 */
#include "internal/framework/resource.h"

#include "internal/framework/types.h"

namespace kelvor::framework {

void importStatePassthroughID(const std::string& attribute, const ImportStateRequest& req,
                              ImportStateResponse& resp) {
  // Checked before the id, so a call without an attribute name is reported even when the id is
  // empty.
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
  if (!req.id.empty())
    resp.diagnostics.append(resp.state.setAttribute(attribute, types::String::known(req.id)));
}

}  // namespace kelvor::framework
