// The factories of the provider's resource and data source types.
#pragma once

#include <memory>

#include "internal/framework/data_source.h"
#include "internal/framework/list_resource.h"
#include "internal/framework/resource.h"

namespace kelvor::provider {

std::unique_ptr<framework::Resource> NewMonitorResource();
std::unique_ptr<framework::Resource> NewChannelResource();
std::unique_ptr<framework::Resource> NewStatusPageResource();
std::unique_ptr<framework::Resource> NewServerResource();
std::unique_ptr<framework::DataSource> NewMonitorDataSource();
std::unique_ptr<framework::DataSource> NewMonitorsDataSource();
std::unique_ptr<framework::DataSource> NewChannelDataSource();
std::unique_ptr<framework::DataSource> NewChannelsDataSource();
std::unique_ptr<framework::DataSource> NewStatusPageDataSource();
std::unique_ptr<framework::DataSource> NewServerDataSource();

std::unique_ptr<framework::ListResource> NewMonitorListResource();
std::unique_ptr<framework::ListResource> NewChannelListResource();
std::unique_ptr<framework::ListResource> NewStatusPageListResource();
std::unique_ptr<framework::ListResource> NewServerListResource();

}  // namespace kelvor::provider
