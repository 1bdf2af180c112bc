// The interface a data source implements.
#pragma once

#include <functional>
#include <memory>

#include "tfprovider/context.h"
#include "tfprovider/diagnostics.h"
#include "tfprovider/object_data.h"
#include "tfprovider/resource.h"

namespace tfprovider {

// `state` starts as a copy of the configuration.
struct DataSourceReadRequest {
  Context ctx;
  Config config;
};
struct DataSourceReadResponse {
  State state;
  Diagnostics diagnostics;
};

class DataSource {
 public:
  virtual ~DataSource() = default;
  virtual void Metadata(const MetadataRequest& req, MetadataResponse& resp) = 0;
  virtual void Schema(const SchemaRequest& req, SchemaResponse& resp) = 0;
  virtual void Configure(const ConfigureRequest& req, ConfigureResponse& resp) = 0;
  virtual void Read(const DataSourceReadRequest& req, DataSourceReadResponse& resp) = 0;
};

using DataSourceFactory = std::function<std::unique_ptr<DataSource>()>;

}  // namespace tfprovider
