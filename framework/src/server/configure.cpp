#include "server/server.h"
#include "tfprovider/scope.h"

namespace tfprovider::server {

void Server::ConfigureProvider(const ConfigureProviderRequest& req, Diagnostics& diags) {
  const auto schema = providerSchema(diags);
  if (!schema) return;
  ProviderConfigureRequest configureReq{newContext(), req.terraformVersion, Config(schema, req.config),
                                        req.clientCapabilities};
  ProviderConfigureResponse configureResp;
  provider_->Configure(configureReq, configureResp);
  diags.append(configureResp.diagnostics);
  Secrets secrets;
  secrets.addSensitive(*schema, req.config);
  secrets.add(configureResp.secrets);
  if (Scope* scope = currentScope()) scope->addSecrets(secrets.values());
  // Stored even when Configure reported errors, replacing what an earlier configuration stored.
  std::lock_guard lock(dataMutex_);
  resourceData_ = std::move(configureResp.resourceData);
  dataSourceData_ = std::move(configureResp.dataSourceData);
  providerSecrets_ = secrets.values();
}

}  // namespace tfprovider::server
