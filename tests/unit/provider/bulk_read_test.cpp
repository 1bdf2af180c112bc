#include "internal/provider/bulk_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/unit/http/test_server.h"

namespace kelvor::provider {
namespace {

using testing::TestServer;

// Monitors 1 to 20, of which the listing lacks 13 (deleted meanwhile, or on a later page) and shows 7
// with another name than its read by id would: which answered shows in the name.
class MonitorService {
 public:
  explicit MonitorService(bool listingFails = false)
      : server_([listingFails](const httplib::Request& req, httplib::Response& res) {
          const auto monitor = [](int id, const std::string& from) {
            return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + from + "\"}";
          };
          if (req.path == "/api/v1/monitors" && listingFails) {
            res.status = 503;
            return;
          }
          if (req.path == "/api/v1/monitors") {
            // Slow enough that the reads of a burst find it under way.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string list = "[";
            for (int id = 1; id <= 20; ++id) {
              if (id != 13) list += (list.size() > 1 ? "," : "") + monitor(id, "listed");
            }
            res.set_content(list + "]", "application/json");
            return;
          }
          const std::string id = req.path.substr(std::string("/api/v1/monitors/").size());
          res.set_content(monitor(std::stoi(id), "read"), "application/json");
        }) {}

  std::string url() const { return server_.url(); }
  std::size_t listings() const {
    return count([](const auto& r) { return r.path == "/api/v1/monitors"; });
  }
  std::size_t reads() const {
    return count([](const auto& r) { return r.path != "/api/v1/monitors"; });
  }

 private:
  template <class P>
  std::size_t count(P p) const {
    const auto seen = server_.requests();
    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), p));
  }
  TestServer server_;
};

Client bulkClient(const std::string& url) {
  Client c = NewClient(url, "tok");
  c.Bulk = std::make_shared<BulkReads>();
  return c;
}

std::string nameRead(const Client& c, int id) {
  json::Object answer;
  const std::string text = std::to_string(id);
  const auto done = readObject(c, {}, "/monitors", text, "/monitors/" + text + "/config", answer);
  EXPECT_TRUE(done) << done.error().text();
  const json::Value* name = json::find(answer, "name");
  return name && name->isString() ? name->asString() : "";
}

TEST(BulkReads, ListOnceWhenReadsComeInBulkAndReadByIdWhatTheListingLacks) {
  MonitorService service;
  const Client c = bulkClient(service.url());
  // A few reads go one by one: a listing could cost far more than they do.
  for (int id = 1; id < static_cast<int>(BulkReads::kListAfter); ++id) EXPECT_EQ(nameRead(c, id), "read");
  EXPECT_EQ(service.listings(), 0u);

  // The next one lists; the rest of the refresh is answered from it, in any id spelling.
  EXPECT_EQ(nameRead(c, 8), "listed");
  EXPECT_EQ(nameRead(c, 20), "listed");
  json::Object answer;
  ASSERT_TRUE(readObject(c, {}, "/monitors", "+009", "/monitors/9/config", answer));
  EXPECT_EQ(json::find(answer, "id")->asInt(), 9);
  EXPECT_EQ(service.listings(), 1u);
  // Not listed is not gone: it is read by id.
  EXPECT_EQ(nameRead(c, 13), "read");
  EXPECT_EQ(service.reads(), BulkReads::kListAfter);

  // A write through the process: later reads are fresh, until enough of them come again.
  { const WriteGuard writing(c, "/monitors"); }
  EXPECT_EQ(nameRead(c, 8), "read");
  // Another collection is left alone.
  { const WriteGuard writing(c, "/channels"); }
}

TEST(BulkReads, ReadsOfOneBurstShareOneListing) {
  MonitorService service;
  const Client c = bulkClient(service.url());
  std::vector<std::thread> readers;
  std::vector<std::string> names(20);
  for (int id = 1; id <= 20; ++id) readers.emplace_back([&, id] { names[id - 1] = nameRead(c, id); });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(service.listings(), 1u);
  // Those that came before the listing was due were read by id, and 13 whenever it came.
  EXPECT_LE(service.reads(), BulkReads::kListAfter);
  EXPECT_EQ(static_cast<std::size_t>(std::count(names.begin(), names.end(), "read")), service.reads());
  EXPECT_EQ(names[12], "read");
}

TEST(BulkReads, ReadByIdWhenTurnedOffOrWhenTheListingFails) {
  MonitorService service;
  const Client off = NewClient(service.url(), "tok");
  for (int id = 1; id <= 20; ++id) EXPECT_EQ(nameRead(off, id), "read");
  EXPECT_EQ(service.listings(), 0u);

  // A failed listing is tried once, not again, and costs no read its error.
  MonitorService failing(true);
  const Client c = bulkClient(failing.url());
  for (int id = 1; id <= 20; ++id) EXPECT_EQ(nameRead(c, id), "read");
  EXPECT_EQ(failing.listings(), 1u);
}

}  // namespace
}  // namespace kelvor::provider
