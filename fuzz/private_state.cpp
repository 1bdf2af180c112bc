// Private data as Terraform hands it back. Whatever decodes must encode to bytes that decode to the
// same data and encode unchanged again.
#include "fuzz/check.h"
#include "tfprovider/private_data.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tfprovider::Diagnostics diags;
  const auto state =
      tfprovider::PrivateState::decode(std::string_view(reinterpret_cast<const char*>(data), size), diags);
  if (diags.hasError()) return 0;
  const std::string encoded = state.encode();
  tfprovider::Diagnostics again;
  const auto decoded = tfprovider::PrivateState::decode(encoded, again);
  fuzz::check(!again.hasError(), "encoded private state decodes", encoded);
  fuzz::check(decoded.provider.entries() == state.provider.entries() && decoded.framework == state.framework,
              "round trip keeps every key", encoded);
  fuzz::check(decoded.encode() == encoded, "encoding is stable", encoded);
  return 0;
}
