// What every protocol call gets from its scope, through a real in-process gRPC channel: its
// cancellation reaches the HTTP exchange in flight, and its log lines carry the call's fields.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "grpc/call_cancellation.h"
#include "grpc/provider_service.h"
#include "internal/http/http.h"
#include "tests/unit/http/test_server.h"
#include "tfprovider/log.h"
#include "tfprovider/value/msgpack_codec.h"

namespace tfprovider {
namespace {

namespace pb = tfplugin6;
using std::chrono::seconds;

const Type kThingType = Type::object({{"id", Type::string()}, {"secret", Type::string()}});

// A stand-in service that answers only once released, telling the test when a request arrived.
class HeldService {
 public:
  HeldService()
      : server_([this](const httplib::Request&, httplib::Response& res) {
          std::unique_lock lock(mutex_);
          arrived_ = true;
          changed_.notify_all();
          changed_.wait_for(lock, seconds(30), [&] { return released_; });
          res.set_content("{}", "application/json");
        }) {}
  ~HeldService() { release(); }

  std::string url() const { return server_.url(); }
  void waitForRequest() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
  kelvor::testing::TestServer server_;
};

// Creating a thing sends one request and reports how it ended.
class Thing final : public Resource {
 public:
  explicit Thing(std::string url) : url_(std::move(url)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_thing";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.attributes["id"] = Attribute{.type = Type::string(), .computed = true};
    resp.schema.attributes["secret"] = Attribute{.type = Type::string(), .optional = true, .sensitive = true};
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Create(const CreateRequest& req, CreateResponse& resp) override {
    static const kelvor::http::Client client(seconds(60));
    const auto outcome = client.send({.method = "GET", .url = url_ + "/thing"}, req.ctx.stop);
    if (!outcome) {
      resp.diagnostics.addError("Create failed", outcome.error().message);
      return;
    }
    resp.state.setRaw(Value::object(
        kThingType, {{"id", Value::string("7")}, {"secret", *req.plan.raw().attribute("secret")}}));
  }
  void Read(const ReadRequest&, ReadResponse&) override {}
  void Update(const UpdateRequest&, UpdateResponse&) override {}
  void Delete(const DeleteRequest&, DeleteResponse& resp) override {
    resp.diagnostics.addAttributeError(Path::root("secret"), "Cannot delete", "hunter22 is still in use");
  }

 private:
  std::string url_;
};

class Example final : public Provider {
 public:
  explicit Example(std::string url) : url_(std::move(url)) {}
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    resp.typeName = "example";
  }
  void Schema(const SchemaRequest&, SchemaResponse&) override {}
  void Configure(const ProviderConfigureRequest&, ProviderConfigureResponse&) override {}
  std::vector<ResourceFactory> Resources() override {
    return {[url = url_] { return std::make_unique<Thing>(url); }};
  }
  std::vector<DataSourceFactory> DataSources() override { return {}; }

 private:
  std::string url_;
};

class CallScopeTest : public ::testing::Test {
 protected:
  CallScopeTest() {
    grpc::ServerBuilder builder;
    builder.RegisterService(&service_);
    server_ = builder.BuildAndStart();
    stub_ = pb::Provider::NewStub(server_->InProcessChannel(grpc::ChannelArguments()));
  }
  ~CallScopeTest() override {
    held_.release();
    server_->Shutdown();
  }

  pb::ApplyResourceChange::Request create() const {
    pb::ApplyResourceChange::Request req;
    req.set_type_name("example_thing");
    const Value planned = Value::object(
        kThingType, {{"id", Value::unknown(Type::string())}, {"secret", Value::string("hunter22")}});
    req.mutable_prior_state()->set_msgpack(encodeMsgpack(Value::null(kThingType), kThingType));
    req.mutable_planned_state()->set_msgpack(encodeMsgpack(planned, kThingType));
    req.mutable_config()->set_msgpack(encodeMsgpack(planned, kThingType));
    return req;
  }

  HeldService held_;
  std::shared_ptr<ProviderServer> provider_ =
      std::make_shared<ProviderServer>([url = held_.url()] { return std::make_unique<Example>(url); });
  ProviderService service_{provider_};
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<pb::Provider::Stub> stub_;
};

// The call ends when its client gives up, and so must the operation's request: the held answer
// would otherwise keep the handler (and the test) waiting for 30 seconds.
TEST_F(CallScopeTest, ACallsCancellationOrDeadlineStopsItsRequest) {
  for (const bool useDeadline : {false, true}) {
    SCOPED_TRACE(useDeadline ? "deadline" : "cancel");
    grpc::ClientContext ctx;
    // Long enough for the request to reach the service on a busy machine before it passes.
    if (useDeadline) ctx.set_deadline(std::chrono::system_clock::now() + seconds(3));
    pb::ApplyResourceChange::Response resp;
    auto call =
        std::async(std::launch::async, [&] { return stub_->ApplyResourceChange(&ctx, create(), &resp); });
    held_.waitForRequest();
    if (!useDeadline) ctx.TryCancel();
    const grpc::Status status = call.get();
    EXPECT_EQ(status.error_code(),
              useDeadline ? grpc::StatusCode::DEADLINE_EXCEEDED : grpc::StatusCode::CANCELLED);
    // The handler has ended too: the server shuts down without waiting for it, long before the held
    // service would answer.
    const auto start = std::chrono::steady_clock::now();
    server_->Shutdown(std::chrono::system_clock::now() + seconds(60));
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(25));
    grpc::ServerBuilder builder;
    builder.RegisterService(&service_);
    server_ = builder.BuildAndStart();
    stub_ = pb::Provider::NewStub(server_->InProcessChannel(grpc::ChannelArguments()));
  }
}

TEST_F(CallScopeTest, StopProviderCancelsTheOperationInFlightWhichSaysSo) {
  grpc::ClientContext ctx;
  pb::ApplyResourceChange::Response resp;
  auto call =
      std::async(std::launch::async, [&] { return stub_->ApplyResourceChange(&ctx, create(), &resp); });
  held_.waitForRequest();
  grpc::ClientContext stopCtx;
  pb::StopProvider::Response stopped;
  ASSERT_TRUE(stub_->StopProvider(&stopCtx, {}, &stopped).ok());
  EXPECT_EQ(stopped.error(), "");
  ASSERT_TRUE(call.get().ok());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_NE(resp.diagnostics(0).detail().find("cancelled"), std::string::npos)
      << resp.diagnostics(0).detail();
}

std::vector<nlohmann::json> captured(std::vector<std::string>& lines) {
  std::vector<nlohmann::json> out;
  for (const std::string& line : lines) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST_F(CallScopeTest, LinesCarryTheCallsFieldsAndItsDiagnosticsMasked) {
  std::mutex mutex;
  std::vector<std::string> lines;
  log::redirect(log::Level::Trace, [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  pb::ApplyResourceChange::Request destroy;
  destroy.set_type_name("example_thing");
  const Value prior =
      Value::object(kThingType, {{"id", Value::string("7")}, {"secret", Value::string("hunter22")}});
  destroy.mutable_prior_state()->set_msgpack(encodeMsgpack(prior, kThingType));
  destroy.mutable_planned_state()->set_msgpack(encodeMsgpack(Value::null(kThingType), kThingType));
  destroy.mutable_config()->set_msgpack(encodeMsgpack(Value::null(kThingType), kThingType));
  grpc::ClientContext ctx;
  pb::ApplyResourceChange::Response resp;
  ASSERT_TRUE(stub_->ApplyResourceChange(&ctx, destroy, &resp).ok());
  log::redirect(log::Level::Off, nullptr);

  const std::vector<nlohmann::json> entries = captured(lines);
  ASSERT_EQ(entries.size(), 3u);
  std::string requestId;
  for (const nlohmann::json& e : entries) {
    EXPECT_EQ(e["tf_rpc"], "ApplyResourceChange");
    EXPECT_EQ(e["tf_resource_type"], "example_thing");
    EXPECT_EQ(e["@module"], "sdk.framework");
    if (requestId.empty()) requestId = e["tf_req_id"];
    EXPECT_EQ(e["tf_req_id"], requestId);
  }
  EXPECT_EQ(requestId.size(), 36u);
  EXPECT_EQ(entries[0]["@message"], "Received request");
  EXPECT_EQ(entries[1]["@level"], "error");
  EXPECT_EQ(entries[1]["diagnostic_summary"], "Cannot delete");
  EXPECT_EQ(entries[1]["diagnostic_detail"], "(sensitive value) is still in use");
  EXPECT_EQ(entries[1]["diagnostic_attribute"], "secret");
  EXPECT_EQ(entries[2]["@message"], "Served request");
  EXPECT_TRUE(entries[2]["tf_req_duration_ms"].is_number());
}

}  // namespace
}  // namespace tfprovider
