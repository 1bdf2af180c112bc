#include "tfprovider/testing/acceptance.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

extern char** environ;

namespace tfprovider::testing {
namespace {

namespace fs = std::filesystem;

struct Output {
  int exitCode = -1;
  std::string text;  // stdout and stderr as they were interleaved
};

// Runs `program args...` in `dir` with `env` added to this process's environment.
Output runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                  const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  Output out;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    out.text = std::string("pipe: ") + std::strerror(errno);
    return out;
  }
  // The child may only make async-signal-safe calls: everything it needs is made here.
  const std::string cannotRun = "cannot run " + program + " in " + dir.string() + "\n";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    if (::chdir(dir.c_str()) == 0) ::execve(program.c_str(), argv.data(), envp.data());
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, cannotRun.data(), cannotRun.size());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    out.text = std::string("fork: ") + std::strerror(errno);
    return out;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      out.text.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// One Terraform working directory of a test case.
class Workspace {
 public:
  Workspace(const TestCase& tc, std::string terraform, fs::path dir, const fs::path& cliConfig)
      : terraform_(std::move(terraform)), dir_(std::move(dir)), env_(tc.env) {
    fs::create_directories(dir_);
    env_["TF_CLI_CONFIG_FILE"] = cliConfig.string();
    env_["TF_IN_AUTOMATION"] = "1";
    env_["CHECKPOINT_DISABLE"] = "1";
  }
  void write(const std::string& config) const { writeFile(dir_ / "main.tf", config); }
  // `command` with its options and arguments; the common options go right after the command.
  Output run(const std::vector<std::string>& args) const {
    std::vector<std::string> all{args[0], "-no-color"};
    if (args[0] != "show") all.push_back("-input=false");
    all.insert(all.end(), args.begin() + 1, args.end());
    return runProgram(terraform_, all, dir_, env_);
  }
  // The state as `terraform show -json` gives it; null with `problem` set when it cannot.
  nlohmann::json state(std::string& problem) const {
    const Output shown = run({"show", "-json"});
    // OpenTofu may print warnings about the CLI configuration ahead of the document.
    const auto start = shown.text.find('{');
    if (shown.exitCode != 0 || start == std::string::npos) {
      problem = "terraform show -json failed:\n" + shown.text;
      return nullptr;
    }
    nlohmann::json doc = nlohmann::json::parse(shown.text.substr(start), nullptr, false);
    if (doc.is_discarded()) problem = "terraform show -json gave no JSON document:\n" + shown.text;
    return doc.is_discarded() ? nullptr : doc;
  }

 private:
  std::string terraform_;
  fs::path dir_;
  std::map<std::string, std::string> env_;
};

bool ignored(const std::string& attribute, const std::vector<std::string>& ignore) {
  for (const auto& prefix : ignore)
    if (attribute == prefix || attribute.starts_with(prefix + ".")) return true;
  return false;
}

class Runner {
 public:
  Runner(const TestCase& tc, std::string terraform, fs::path root)
      : tc_(tc), terraform_(std::move(terraform)), root_(std::move(root)) {
    writeFile(root_ / "dev.tfrc", "provider_installation {\n  dev_overrides {\n    \"" + tc.providerSource +
                                      "\" = \"" + fs::absolute(tc.providerBinary).parent_path().string() +
                                      "\"\n  }\n  direct {}\n}\n");
  }

  std::vector<std::string> run() {
    const Workspace main = workspace("main");
    bool applied = false;
    for (std::size_t i = 0; i < tc_.steps.size(); ++i) {
      const Step& step = tc_.steps[i];
      step_ = "step " + std::to_string(i + 1);
      if (!step.config.empty()) config_ = step.config;
      main.write(config_);
      const bool ok = step.importState ? importStep(step, i) : configStep(main, step, applied);
      if (!ok) break;
    }
    if (applied) {
      // A later step's configuration may be one that fails.
      main.write(appliedConfig_);
      destroy(main);
    }
    return failures_;
  }

 private:
  Workspace workspace(const std::string& name) const {
    return Workspace(tc_, terraform_, root_ / name, root_ / "dev.tfrc");
  }

  bool fail(const std::string& what, const std::string& output = "") {
    failures_.push_back(step_ + ": " + what + (output.empty() ? "" : "\n" + output));
    return false;
  }

  // A command's outcome against the step's expectError. Returns whether the step goes on;
  // `expected` is set when the command failed as the step expected.
  bool judge(const Step& step, const std::string& command, const Output& out, bool& expected) {
    expected = false;
    if (out.exitCode == 0 || (command == "plan" && out.exitCode == 2)) return true;
    if (step.expectError.empty()) return fail(command + " failed", out.text);
    std::regex pattern;
    try {
      pattern = std::regex(step.expectError);
    } catch (const std::regex_error& e) {
      return fail("expectError /" + step.expectError + "/ is not a regular expression: " + e.what());
    }
    if (!std::regex_search(out.text, pattern))
      return fail(command + " failed without matching /" + step.expectError + "/", out.text);
    expected = true;
    return false;
  }

  bool configStep(const Workspace& ws, const Step& step, bool& applied) {
    bool expected = false;
    if (step.planOnly) {
      const Output plan = ws.run({"plan", "-detailed-exitcode"});
      if (!judge(step, "plan", plan, expected)) return expected;
      if (!step.expectError.empty()) return fail("expected an error matching /" + step.expectError + "/");
      if (plan.exitCode == 2 && !step.expectNonEmptyPlan) return fail("the plan is not empty", plan.text);
      return true;
    }
    const Output plan = ws.run({"plan", "-out=step.tfplan"});
    if (!judge(step, "plan", plan, expected)) return expected;
    appliedConfig_ = config_;
    const Output apply = ws.run({"apply", "step.tfplan"});
    applied = true;
    if (!judge(step, "apply", apply, expected)) return expected;
    if (!step.expectError.empty()) return fail("expected an error matching /" + step.expectError + "/");

    std::string problem;
    state_ = ws.state(problem);
    if (!problem.empty()) return fail(problem);
    if (step.check) {
      const std::string found = step.check(state_);
      if (!found.empty()) return fail("check: " + found);
    }
    if (step.expectNonEmptyPlan) return true;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plan", "-detailed-exitcode", "-refresh=false"},
          std::vector<std::string>{"plan", "-detailed-exitcode"}}) {
      const Output again = ws.run(args);
      if (again.exitCode == 2) return fail("after apply, the plan is not empty", again.text);
      if (again.exitCode != 0) return fail("plan after apply failed", again.text);
    }
    return true;
  }

  bool importStep(const Step& step, std::size_t index) {
    if (step.resourceName.empty()) return fail("an import step needs resourceName");
    const nlohmann::json applied = resourceValues(state_, step.resourceName);
    std::string id = step.importStateId;
    if (id.empty()) {
      if (!applied.is_object() || !applied.contains("id") || !applied["id"].is_string())
        return fail("no id of " + step.resourceName + " in the applied state to import by");
      id = applied["id"].get<std::string>();
    }
    const Workspace ws = workspace("import-" + std::to_string(index + 1));
    ws.write(config_);
    const Output imported = ws.run({"import", step.resourceName, id});
    bool expected = false;
    if (!judge(step, "import", imported, expected)) return expected;
    if (!step.expectError.empty()) return fail("expected an error matching /" + step.expectError + "/");
    std::string problem;
    const nlohmann::json state = ws.state(problem);
    if (!problem.empty()) return fail(problem);
    if (step.check) {
      const std::string found = step.check(state);
      if (!found.empty()) return fail("check: " + found);
    }
    if (!step.importStateVerify) return true;
    const nlohmann::json values = resourceValues(state, step.resourceName);
    if (!values.is_object()) return fail("the import gave no " + step.resourceName, imported.text);
    if (!applied.is_object())
      return fail("no " + step.resourceName + " in the applied state to compare with");
    std::set<std::string> names;
    for (const auto& [name, v] : applied.items()) names.insert(name);
    for (const auto& [name, v] : values.items()) names.insert(name);
    std::string differences;
    for (const auto& name : names) {
      if (ignored(name, step.importStateVerifyIgnore)) continue;
      const nlohmann::json before = applied.value(name, nlohmann::json());
      const nlohmann::json after = values.value(name, nlohmann::json());
      if (before != after)
        differences += "  " + name + ": applied " + before.dump() + ", imported " + after.dump() + "\n";
    }
    if (!differences.empty())
      return fail("the imported attributes differ from the applied ones:\n" + differences);
    return true;
  }

  void destroy(const Workspace& ws) {
    step_ = "destroy";
    const Output out = ws.run({"destroy", "-auto-approve"});
    if (out.exitCode != 0) {
      fail("destroy failed", out.text);
      return;
    }
    if (tc_.checkDestroy) {
      const std::string found = tc_.checkDestroy(state_);
      if (!found.empty()) fail("checkDestroy: " + found);
    }
  }

  const TestCase& tc_;
  std::string terraform_;
  fs::path root_;
  std::string step_;
  std::string config_;
  std::string appliedConfig_;  // of the last step that reached apply
  nlohmann::json state_;       // as the last applied step left it
  std::vector<std::string> failures_;
};

}  // namespace

nlohmann::json resourceValues(const nlohmann::json& state, const std::string& address) {
  const auto* resources = &state;
  for (const char* key : {"values", "root_module", "resources"}) {
    if (!resources->is_object() || !resources->contains(key)) return nullptr;
    resources = &(*resources)[key];
  }
  for (const auto& r : *resources)
    if (r.value("address", "") == address) return r.value("values", nlohmann::json());
  return nullptr;
}

StateCheck expectAttributes(std::string address, nlohmann::json expected) {
  return [address = std::move(address), expected = std::move(expected)](const nlohmann::json& state) {
    const nlohmann::json values = resourceValues(state, address);
    if (!values.is_object()) return address + " is not in the state";
    std::string problems;
    for (const auto& [name, want] : expected.items()) {
      const nlohmann::json have = values.value(name, nlohmann::json());
      if (have != want)
        problems += (problems.empty() ? "" : "; ") + address + "." + name + " is " + have.dump() + ", not " +
                    want.dump();
    }
    return problems;
  };
}

std::string TestResult::report() const {
  if (skipped) return skipReason;
  std::string out;
  for (const auto& f : failures) out += (out.empty() ? "" : "\n\n") + f;
  return out;
}

TestResult run(const TestCase& testCase) {
  TestResult result;
  std::string terraform = testCase.terraformPath;
  if (terraform.empty()) {
    const char* fromEnv = std::getenv("TF_ACC_TERRAFORM_PATH");
    terraform = fromEnv ? fromEnv : "";
  }
  if (terraform.empty()) {
    result.skipped = true;
    result.skipReason = "no Terraform binary: set TF_ACC_TERRAFORM_PATH";
    return result;
  }
  for (const auto& [path, what] :
       {std::pair{terraform, "Terraform binary"}, std::pair{testCase.providerBinary, "provider binary"}}) {
    if (::access(path.c_str(), X_OK) != 0)
      result.failures.push_back("the " + std::string(what) + " " + path + " cannot be run");
  }
  if (!result.failures.empty()) return result;

  std::string root = (fs::temp_directory_path() / "tfprovider-acc-XXXXXX").string();
  if (!::mkdtemp(root.data())) {
    result.failures.push_back("cannot make a temporary directory: " + std::string(std::strerror(errno)));
    return result;
  }
  result.failures = Runner(testCase, terraform, root).run();
  std::error_code ignoredError;
  fs::remove_all(root, ignoredError);
  return result;
}

}  // namespace tfprovider::testing
