// gRPC assembles its core from one registry function, called on first use. gRPC's own registry brings
// in everything a client could need (xDS, load balancers, resolvers, c-ares, RLS, grpclb, fault
// injection, RBAC): megabytes of code and static tables that a plugin, which only ever accepts its
// parent's connections, never runs. A provider binary that links this object gets the server side
// alone; the linker then never loads gRPC's registry. Anything in the same process that opens a gRPC
// channel (a test client) must not link it.
//
// The functions named below are gRPC's own and keep their meaning. gRPC does not install the header
// that declares them, so the declarations are repeated here; a gRPC that renames one fails to link.
namespace grpc_core {
class CoreConfiguration {
 public:
  class Builder;
};
using Builder = CoreConfiguration::Builder;
void BuildCoreConfiguration(Builder* builder);
void RegisterBuiltins(Builder* builder);
void RegisterHttpFilters(Builder* builder);
void RegisterSecurityFilters(Builder* builder);
void SecurityRegisterHandshakerFactories(Builder* builder);
void RegisterMessageSizeFilter(Builder* builder);
void RegisterDeadlineFilter(Builder* builder);
void RegisterChannelIdleFilters(Builder* builder);
void RegisterResourceQuota(Builder* builder);
}  // namespace grpc_core

namespace grpc_event_engine::experimental {
void RegisterEventEngineChannelArgPreconditioning(grpc_core::CoreConfiguration::Builder* builder);
}

void grpc_core::BuildCoreConfiguration(Builder* builder) {
  grpc_event_engine::experimental::RegisterEventEngineChannelArgPreconditioning(builder);
  RegisterBuiltins(builder);
  RegisterHttpFilters(builder);
  RegisterSecurityFilters(builder);
  SecurityRegisterHandshakerFactories(builder);
  RegisterMessageSizeFilter(builder);
  RegisterDeadlineFilter(builder);
  RegisterChannelIdleFilters(builder);
  RegisterResourceQuota(builder);
}
