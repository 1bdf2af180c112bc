// Log lines as Terraform's plugin client reads them, and the secrets they must never show.
#include "internal/framework/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "internal/framework/secrets.h"

namespace kelvor::framework::log {
namespace {

TEST(LogLevel, ChosenAsTerraformChoosesIt) {
  struct Case {
    const char* provider;
    const char* global;
    Level want;
  };
  for (const Case& c : std::vector<Case>{
           {nullptr, nullptr, Level::Off},
           {"", "", Level::Off},
           {nullptr, "off", Level::Off},
           {nullptr, "DEBUG", Level::Debug},
           {"", "warn", Level::Warn},
           {"Info", "TRACE", Level::Info},
           {"error", nullptr, Level::Error},
           {"OFF", "TRACE", Level::Off},
           {"json", nullptr, Level::Trace},
           {"verbose", nullptr, Level::Trace},
       }) {
    SCOPED_TRACE(std::string(c.provider ? c.provider : "(unset)") + " / " +
                 (c.global ? c.global : "(unset)"));
    EXPECT_EQ(levelFrom(c.provider, c.global), c.want);
  }
}

class LogTest : public ::testing::Test {
 protected:
  LogTest() {
    redirect(Level::Debug, [this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogTest() override { redirect(Level::Off, nullptr); }

  nlohmann::json entry(std::size_t i) const { return nlohmann::json::parse(lines.at(i)); }

  std::vector<std::string> lines;
  Logger logger{"example"};
};

TEST_F(LogTest, OneJsonObjectPerLineWithTheKeysTheClientRequires) {
  logger.info("probe \"started\"\nnow", {{"count", 3}, {"name", "a b"}});
  logger.trace("below the level");
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const nlohmann::json e = entry(0);
  EXPECT_EQ(e["@level"], "info");
  EXPECT_EQ(e["@message"], "probe \"started\"\nnow");
  EXPECT_EQ(e["@module"], "example");
  EXPECT_EQ(e["count"], 3);
  EXPECT_EQ(e["name"], "a b");
  // Any other number of fractional digits turns the whole line into raw text.
  EXPECT_TRUE(std::regex_match(e["@timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
}

TEST_F(LogTest, FieldsMayNotReplaceTheKeysTheClientReads) {
  logger.warn("real", {{"@level", 42}, {"@message", nlohmann::json::object()}});
  const nlohmann::json e = entry(0);
  EXPECT_EQ(e["@level"], "warn");
  EXPECT_EQ(e["@message"], "real");
}

TEST_F(LogTest, LongAndInvalidTextStaysOneReadableLine) {
  logger.debug("body", {{"body", std::string(100000, 'x') + "\xff"}, {"bad", "\xc3"}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), std::size_t{64 << 10});
  const nlohmann::json e = entry(0);
  EXPECT_NE(e["body"].get<std::string>().find("more bytes)"), std::string::npos);
}

TEST_F(LogTest, SecretsOfTheOperationAreMaskedInMessageAndNestedFields) {
  OperationSecrets secrets;
  operationSecrets()->add("s3cr3t-key");
  logger.error("failed with s3cr3t-key",
               {{"body", {{"password", "xs3cr3t-keyx"}, {"list", {"s3cr3t-key"}}}}});
  const std::string& line = lines.at(0);
  EXPECT_EQ(line.find("s3cr3t-key"), std::string::npos) << line;
  EXPECT_EQ(entry(0)["@message"], "failed with (sensitive value)");
}

// An answer may carry a secret nothing in the request had (a token the service issues); its line
// waits for the operation to learn it.
TEST_F(LogTest, LinesHeldUntilTheOperationEndsAreMaskedWithWhatItLearntLast) {
  {
    OperationSecrets outer;
    OperationFields fields(Fields{{"tf_rpc", "ApplyResourceChange"}});
    {
      OperationSecrets inner;
      logger.writeWhenDone(Level::Debug, "answer", {{"body", R"({"token":"tok-123456"})"}});
      logger.debug("now");
      EXPECT_EQ(lines.size(), 1u);
      operationSecrets()->add("tok-123456");
    }
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(entry(1)["@message"], "answer");
  EXPECT_EQ(entry(1)["tf_rpc"], "ApplyResourceChange");
  EXPECT_EQ(entry(1)["body"], R"j({"token":"(sensitive value)"})j");
  // Outside an operation a line is not held.
  logger.writeWhenDone(Level::Debug, "at once", {});
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(entry(2).count("tf_rpc"), 0u);
}

}  // namespace
}  // namespace kelvor::framework::log
