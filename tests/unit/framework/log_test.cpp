// Log lines as Terraform's plugin client reads them, and the secrets they must never show.
#include "tfprovider/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "tfprovider/secrets.h"

namespace tfprovider::log {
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

// A secret is found in each form a body or a message carries it in: once JSON-escaped as most writers
// escape, as our own writer and Go escape (< > & too), escaped twice (an error answer that quotes the
// request body), and URL-encoded.
TEST(Secrets, MaskedInEveryEncodingTheyTravelIn) {
  Secrets secrets;
  secrets.add(R"(QPW2&pass\"word<x>)");
  secrets.add("tab\tbell\a");
  for (const std::string text : {
           R"(QPW2&pass\"word<x>)",
           R"({"password":"QPW2&pass\\\"word<x>"})",
           R"({"password":"QPW2\u0026pass\\\"word\u003cx\u003e"})",
           R"({"detail":"bad body {\"password\":\"QPW2\\u0026pass\\\\\\\"word\\u003cx\\u003e\"}"})",
           R"({"detail":"bad body {\"password\":\"QPW2&pass\\\\\\\"word<x>\"}"})",
           "/pages?password=QPW2%26pass%5C%22word%3Cx%3E",
           R"({"k":"tab\tbell\u0007"})",
       }) {
    SCOPED_TRACE(text);
    const std::string masked = secrets.mask(text);
    EXPECT_NE(masked.find(kSensitiveMask), std::string::npos) << masked;
    for (const char* piece : {"QPW2", "bell"}) EXPECT_EQ(masked.find(piece), std::string::npos) << masked;
  }
}

TEST(Secrets, BodiesRedactedByTheNamesOfSensitiveAttributes) {
  const std::set<std::string, std::less<>> names{"password", "token"};
  EXPECT_EQ(
      redactedBody(R"({"name":"p","password":"anything","groups":[{"token":{"a":1}}],"n":2})", names),
      R"j({"name":"p","password":"(sensitive value)","groups":[{"token":"(sensitive value)"}],"n":2})j");
  // One stray byte after the JSON: where its secrets are cannot be told, so none of it is shown.
  EXPECT_EQ(redactedBody(R"({"id":5,"token":"agent-tok-9"}x)", names), "(not JSON: 31 bytes not shown)");
  EXPECT_EQ(redactedBody("", names), "");
}

// ESC, BEL and the other controls a service may send would move the cursor, clear the screen or set
// the window title when Terraform prints a line; tab and newline are text.
TEST_F(LogTest, ControlCharactersAreShownEscaped) {
  logger.error("Kelvor API 500: \x1b[2Jcleared\x1b]0;title\x07\tand\nmore\x7f\xc2\x9b");
  EXPECT_EQ(entry(0)["@message"], "Kelvor API 500: \\x1b[2Jcleared\\x1b]0;title\\x07\tand\nmore\\x7f\\u009b");
}

}  // namespace
}  // namespace tfprovider::log
