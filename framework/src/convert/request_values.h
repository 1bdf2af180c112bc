// Request values as the conversion stage reads and writes them: bytes decoded against a schema,
// Terraform's own checks on them, and the boundary every operation runs inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tfprovider/diagnostics.h"
#include "tfprovider/identity.h"
#include "tfprovider/private_data.h"
#include "tfprovider/provider_server.h"
#include "tfprovider/schema.h"
#include "tfprovider/scope.h"
#include "tfprovider/value/value.h"

namespace tfprovider::convert {

// Which value of a request is decoded, for the diagnostics about it.
enum class Role { Configuration, PriorState, ProposedNewState, PlannedState, CurrentState };

// Decodes the values of one request against one schema, collecting every error; ok() tells whether
// the typed request may be built from what it returned.
class RequestDecoder {
 public:
  RequestDecoder(const Schema& schema, Diagnostics& diags);

  // Absent or empty means the null object; on error the null object too, with the error.
  Value value(const std::optional<DynamicValue>& dv, Role role);
  // A value Terraform saved: besides decoding, it must hold no unknown value, since Terraform never
  // saves one and acting on it could forget or delete an object that still exists.
  Value savedState(const std::optional<DynamicValue>& dv, Role role);
  PrivateState privateState(std::string_view bytes) { return PrivateState::decode(bytes, diags_); }
  // The identity Terraform names an object by, for a type whose identity is `schema`; it must be wholly
  // known. Absent means the null value (an import by id).
  Value identity(const std::optional<DynamicValue>& dv, const IdentitySchema* schema);
  bool ok() const { return !diags_.hasError(); }

 private:
  const Schema& schema_;
  Diagnostics& diags_;
};

DynamicValue encodeResponseValue(const Value& v, const Schema& schema);

// Runs an operation so that nothing it throws escapes to the transport, and masks the secrets its
// values held (collected in the call's scope as they are decoded and encoded, and by the server) in
// its diagnostics.
template <class F>
void guarded(Diagnostics& diags, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    diags.addError(
        "Unexpected Provider Error",
        std::string("The provider failed unexpectedly while handling the request: ") + e.what() +
            "\n\nThis is always a problem with the provider. Please report it to the provider developer.");
  } catch (...) {
    diags.addError(
        "Unexpected Provider Error",
        "The provider failed unexpectedly while handling the request.\n\nThis is always a problem with "
        "the provider. Please report it to the provider developer.");
  }
  try {
    maskOnThread(diags);
  } catch (...) {
    // Texts that could not be masked do not leave.
    diags = Diagnostics();
    diags.addError("Unexpected Provider Error",
                   "The provider failed unexpectedly while preparing its diagnostics.");
  }
}

}  // namespace tfprovider::convert
