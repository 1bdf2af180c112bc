/*
 * Reads a data source by decoding its configuration, calling Read on a freshly configured object
 * and encoding the state it returns.
 */
#include "internal/framework/provider_server.h"
#include "internal/framework/server_impl.h"

namespace kelvor::framework {

ReadDataSourceResponse ProviderServer::ReadDataSource(const ReadDataSourceRequest& req) {
  ReadDataSourceResponse resp;
  guarded(resp.diagnostics, [&] {
    auto [type, ctx, dataSource] = impl_->prepareDataSource(req.typeName, resp.diagnostics);
    if (!dataSource) return;
    auto config = decodeRequestValue(req.config, *type->schema, "Configuration", resp.diagnostics);
    if (!config) return;
    // The state starts as a copy of the configuration, so Read needs to fill in only the remaining
    // attributes.
    DataSourceReadResponse out{State(type->schema, *config), {}};
    dataSource->Read(DataSourceReadRequest{ctx, Config(type->schema, *config)}, out);
    resp.diagnostics.append(out.diagnostics);
    resp.state = encodeResponseValue(out.state.raw(), *type->schema);
  });
  return resp;
}

}  // namespace kelvor::framework
