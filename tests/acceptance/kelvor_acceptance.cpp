#include "tests/acceptance/kelvor_acceptance.h"

#include "internal/http/http.h"

namespace kelvor::acceptance {

Sandbox::Sandbox()
    : process_({KELVOR_SANDBOX_BINARY, "--listen", "127.0.0.1:0", "--api-key", apiKey_}, {}),
      url_(process_.readLine(std::chrono::seconds(10)).value_or("")) {}

long Sandbox::status(const std::string& path) const {
  const http::Client client(std::chrono::seconds(10));
  const auto answer = client.send(
      {.method = "GET", .url = url_ + "/api/v1" + path, .headers = {{"Authorization", "Bearer " + apiKey_}}});
  return answer ? answer->status : 0;
}

tfprovider::testing::TestCase testCase(const Sandbox& sandbox) {
  return {.providerSource = "registry.terraform.io/kelvor/kelvor",
          .providerBinary = KELVOR_PROVIDER_BINARY,
          .env = {{"KELVOR_ENDPOINT", sandbox.url()}, {"KELVOR_API_KEY", sandbox.apiKey()}}};
}

std::string config(const std::string& resources) {
  return "terraform {\n  required_providers {\n    kelvor = { source = "
         "\"registry.terraform.io/kelvor/kelvor\" }\n"
         "  }\n}\n\nprovider \"kelvor\" {}\n\n" +
         resources;
}

tfprovider::testing::StateCheck goneFrom(const Sandbox& sandbox, std::string address,
                                         std::string collection) {
  return [&sandbox, address = std::move(address),
          collection = std::move(collection)](const nlohmann::json& state) {
    const nlohmann::json values = tfprovider::testing::resourceValues(state, address);
    if (!values.is_object() || !values["id"].is_string()) return std::string();
    const std::string path = collection + "/" + values["id"].get<std::string>();
    const long status = sandbox.status(path);
    return status == 404 ? std::string() : path + " answers " + std::to_string(status) + " after destroy";
  };
}

}  // namespace kelvor::acceptance
