// A provider service with just enough behaviour to observe the plugin server from outside:
// a schema to fetch, one call that waits for a second one, one that never ends, one that
// measures what it received.
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "proto/tfplugin6.grpc.pb.h"
#include "serve/plugin_server.h"

namespace {

namespace pb = tfplugin6;

class StandInProvider final : public pb::Provider::Service {
 public:
  grpc::Status GetProviderSchema(grpc::ServerContext*, const pb::GetProviderSchema::Request*,
                                 pb::GetProviderSchema::Response* resp) override {
    pb::Schema::Attribute* a = resp->mutable_provider()->mutable_block()->add_attributes();
    a->set_name("endpoint");
    a->set_type("\"string\"");
    a->set_optional(true);
    return grpc::Status::OK;
  }

  // Answers only once two calls are in it together, or says it was alone after half a minute.
  grpc::Status ValidateResourceConfig(grpc::ServerContext*, const pb::ValidateResourceConfig::Request*,
                                      pb::ValidateResourceConfig::Response* resp) override {
    std::unique_lock lock(mu_);
    ++inside_;
    cv_.notify_all();
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ >= 2; })) {
      resp->add_diagnostics()->set_summary("alone");
    }
    return grpc::Status::OK;
  }

  // Reports the size of the configuration it was sent, and sends as much back.
  grpc::Status ValidateProviderConfig(grpc::ServerContext*, const pb::ValidateProviderConfig::Request* req,
                                      pb::ValidateProviderConfig::Response* resp) override {
    pb::Diagnostic* d = resp->add_diagnostics();
    d->set_summary(std::to_string(req->config().msgpack().size()));
    d->set_detail(std::string(req->config().msgpack().size(), 'x'));
    return grpc::Status::OK;
  }

  // A handler stuck in work that ignores cancellation.
  grpc::Status ReadDataSource(grpc::ServerContext*, const pb::ReadDataSource::Request*,
                              pb::ReadDataSource::Response*) override {
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return grpc::Status::OK;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  tfprovider::PluginOptions options{"registry.example.com/acme/standin", false};
  options.debug = argc > 1 && std::strcmp(argv[1], "-debug") == 0;
  auto error = tfprovider::servePlugin(options, std::make_shared<StandInProvider>());
  if (error) {
    std::fprintf(stderr, "serve: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
