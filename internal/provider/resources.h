// The factories of the provider's resource and data source types.
#pragma once

#include <memory>

#include "tfprovider/data_source.h"
#include "tfprovider/list_resource.h"
#include "tfprovider/resource.h"

namespace kelvor::provider {

std::unique_ptr<tfprovider::Resource> NewMonitorResource();
std::unique_ptr<tfprovider::Resource> NewChannelResource();
std::unique_ptr<tfprovider::Resource> NewStatusPageResource();
std::unique_ptr<tfprovider::Resource> NewServerResource();
std::unique_ptr<tfprovider::DataSource> NewMonitorDataSource();
std::unique_ptr<tfprovider::DataSource> NewMonitorsDataSource();
std::unique_ptr<tfprovider::DataSource> NewChannelDataSource();
std::unique_ptr<tfprovider::DataSource> NewChannelsDataSource();
std::unique_ptr<tfprovider::DataSource> NewStatusPageDataSource();
std::unique_ptr<tfprovider::DataSource> NewServerDataSource();

std::unique_ptr<tfprovider::ListResource> NewMonitorListResource();
std::unique_ptr<tfprovider::ListResource> NewChannelListResource();
std::unique_ptr<tfprovider::ListResource> NewStatusPageListResource();
std::unique_ptr<tfprovider::ListResource> NewServerListResource();

}  // namespace kelvor::provider
