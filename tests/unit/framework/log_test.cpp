// Log lines as Terraform's plugin client reads them, and the secrets they must never show.
#include "tfprovider/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "tfprovider/scope.h"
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
  const auto scope = std::make_shared<Scope>();
  ScopeOnThread installed(scope);
  scope->addSecrets({"s3cr3t-key"});
  logger.error("failed with s3cr3t-key",
               {{"body", {{"password", "xs3cr3t-keyx"}, {"list", {"s3cr3t-key"}}}}});
  const std::string& line = lines.at(0);
  EXPECT_EQ(line.find("s3cr3t-key"), std::string::npos) << line;
  EXPECT_EQ(entry(0)["@message"], "failed with (sensitive value)");
}

// Work an operation hands to another thread logs as the operation does once the thread installs the
// operation's scope: its fields, its secrets (those learnt on either thread), its held lines.
TEST_F(LogTest, AWorkerThreadLogsInTheScopeItInstalls) {
  const Context ctx{{}, std::make_shared<Scope>(Fields{{"tf_rpc", "ApplyResourceChange"}})};
  ctx.scope->addSecrets({"api-key-1234"});
  std::thread([&ctx, this] {
    ScopeOnThread installed(ctx);
    logger.debug("worker sends api-key-1234");
    logger.writeWhenDone(Level::Debug, "answer", {{"body", R"({"token":"tok-123456"})"}});
    ctx.scope->addSecrets({"tok-123456"});
  }).join();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(entry(0)["@message"], "worker sends (sensitive value)");
  EXPECT_EQ(entry(0)["tf_rpc"], "ApplyResourceChange");
  // This thread has no scope installed: its lines carry no field and are not held, and they are
  // masked with the secrets of every open operation.
  logger.debug("api-key-1234 elsewhere");
  logger.writeWhenDone(Level::Debug, "at once", {});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(entry(1).count("tf_rpc"), 0u);
  EXPECT_EQ(entry(1)["@message"], "(sensitive value) elsewhere");
  EXPECT_EQ(entry(2)["@message"], "at once");
  // A held line waits for the operation's end, and is masked with what it learnt last.
  {
    ScopeOnThread installed(ctx);
    ctx.scope->writeHeld();
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(entry(3)["@message"], "answer");
  EXPECT_EQ(entry(3)["tf_rpc"], "ApplyResourceChange");
  EXPECT_EQ(entry(3)["body"], R"j({"token":"(sensitive value)"})j");
}

// A thread that forgot to install its operation's scope masks more, never less: every secret of
// every open operation, in its lines, its diagnostics and the bodies it logs; none once they end.
TEST_F(LogTest, AThreadWithoutAScopeMasksTheSecretsOfEveryOpenOperation) {
  auto first = std::make_shared<Scope>();
  auto second = std::make_shared<Scope>();
  first->addSecrets({"first-secret"});
  second->addSecrets({"second-secret"});
  second->addSensitiveNames(Schema{.attributes = {{"token", {.optional = true, .sensitive = true}}}});
  std::thread([this] {
    logger.debug("first-secret and second-secret", {{"body", redactedBody(R"({"token":"t-1","name":"n"})")}});
    Diagnostics diags;
    diags.addError("saw second-secret", "and first-secret");
    maskOnThread(diags);
    EXPECT_EQ(diags[0].summary, "saw (sensitive value)");
    EXPECT_EQ(diags[0].detail, "and (sensitive value)");
  }).join();
  EXPECT_EQ(entry(0)["@message"], "(sensitive value) and (sensitive value)");
  EXPECT_EQ(entry(0)["body"], R"j({"token":"(sensitive value)","name":"n"})j");

  first.reset();
  second.reset();
  logger.debug("first-secret");
  EXPECT_EQ(entry(1)["@message"], "first-secret");
}

// Nesting that would take the stack with it is shown by its size, in bodies and in fields alike.
TEST_F(LogTest, DeeplyNestedBodiesAndFieldsAreNotRendered) {
  const std::size_t depth = 200000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(redactedBody(deep, {}), "(JSON nested deeper than 1000 levels: 400000 bytes not shown)");
  const std::string fine = std::string(1000, '[') + "\"a]\\\"[\"" + std::string(1000, ']');
  EXPECT_EQ(redactedBody(fine, {}), fine);

  nlohmann::json field = "leaf";
  for (int i = 0; i < 150; ++i) field = nlohmann::json::array({std::move(field)});
  logger.debug("deep", {{"value", field}});
  EXPECT_NE(lines.at(0).find("nested deeper than 100 levels"), std::string::npos);
}

// A secret is found in each form a body or a message carries it in: once JSON-escaped as most writers
// escape, as our own writer and Go escape (< > & too), escaped twice (an error answer that quotes the
// request body), URL-encoded, HTML-escaped in any common style, with every character \u-escaped, and
// inside a Python repr().
TEST(Secrets, MaskedInEveryEncodingTheyTravelIn) {
  Secrets secrets;
  secrets.add(R"(QPW2&pass\"word<x>)");
  secrets.add("tab\tbell\a");
  for (
      const std::string text : {
          R"(QPW2&pass\"word<x>)",
          R"({"password":"QPW2&pass\\\"word<x>"})",
          R"({"password":"QPW2\u0026pass\\\"word\u003cx\u003e"})",
          R"({"detail":"bad body {\"password\":\"QPW2\\u0026pass\\\\\\\"word\\u003cx\\u003e\"}"})",
          R"({"detail":"bad body {\"password\":\"QPW2&pass\\\\\\\"word<x>\"}"})",
          "/pages?password=QPW2%26pass%5C%22word%3Cx%3E",
          R"({"k":"tab\tbell\u0007"})",
          "<p>QPW2&amp;pass\\&quot;word&lt;x&gt;</p>",
          "<p>QPW2&#38;pass\\&#34;word&#60;x&#62;</p>",
          "<p>QPW2&#x26;pass\\&#x22;word&#x3c;x&#x3e;</p>",
          R"({"detail":"\u0051\u0050\u0057\u0032\u0026\u0070\u0061\u0073\u0073\u005c\u0022\u0077\u006f\u0072\u0064\u003c\u0078\u003e"})",
          R"(ValueError('QPW2&pass\\"word<x>'))",
          R"(ValueError('tab\tbell\x07'))",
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
  // Headers that carry credentials, wherever a body holds them by name, in any letter case.
  EXPECT_EQ(
      redactedBody(
          R"({"steps":[{"headers":{"authorization":"Bearer t0k","X-Api-Key":"k3y","Accept":"*/*"}}]})",
          names),
      R"j({"steps":[{"headers":{"authorization":"(sensitive value)","X-Api-Key":"(sensitive value)","Accept":"*/*"}}]})j");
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
