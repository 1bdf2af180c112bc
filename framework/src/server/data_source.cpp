#include "server/server.h"

namespace tfprovider::server {

void Server::ReadDataSource(const ReadDataSourceRequest& req, ReadDataSourceResponse& resp) {
  const Context ctx = newContext();
  auto dataSource = configuredDataSource(req.type, ctx, resp.diagnostics);
  if (!dataSource) return;
  DataSourceReadResponse out{State(req.type.schema, req.config), {}};
  dataSource->Read(DataSourceReadRequest{ctx, Config(req.type.schema, req.config)}, out);
  resp.diagnostics.append(out.diagnostics);
  resp.state = out.state.raw();
}

}  // namespace tfprovider::server
