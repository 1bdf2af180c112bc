#include "internal/provider/lookup.h"

#include <cctype>

#include "tfprovider/quote.h"
#include "tfprovider/validators.h"

namespace kelvor::provider {

namespace fw = tfprovider;

namespace {

std::string capitalized(std::string_view noun) {
  std::string s(noun);
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::optional<json::Object> readOne(const Client& c, std::stop_token stop, const Collection& of,
                                    const std::string& id, fw::Diagnostics& diags) {
  const std::string path = of.objectPath ? of.objectPath(id) : std::string(of.path) + "/" + pathSegment(id);
  json::Object answer;
  const auto got = c.Do(stop, "GET", path, nullptr, &answer);
  noteSecrets(answer, of.secrets);
  if (IsNotFound(got)) {
    diags.addAttributeError(fw::Path::root("id"), capitalized(of.noun) + " not found",
                            "No " + std::string(of.noun) + " has the id " + shownID(id) + ".");
    return std::nullopt;
  }
  const std::string summary = "Read " + std::string(of.noun) + " failed";
  if (!got) {
    diags.addError(summary, got.error().text());
    return std::nullopt;
  }
  const Result<std::string> answered = answerID(answer);
  if (!answered) {
    diags.addError(summary, noID("GET", path, answered.error()));
    return std::nullopt;
  }
  if (!sameID(*answered, id)) {
    diags.addError(summary, "GET " + path + " answered with the object " + *answered + " instead of " +
                                shownID(id) + ".");
    return std::nullopt;
  }
  return answer;
}

std::optional<json::Object> findOne(const Client& c, std::stop_token stop, const Collection& of,
                                    const Key& key, const std::string& wanted, fw::Diagnostics& diags) {
  auto objects = listWhere(
      c, stop, of, [&](const json::Object& object) { return str(json::find(object, key.member)) == wanted; },
      diags);
  if (!objects) return std::nullopt;
  // One object listed twice is still one object.
  std::vector<json::Object*> matches;
  std::set<std::string> ids;
  for (auto& object : *objects) {
    if (cancelled(stop, of, diags)) return std::nullopt;
    if (const Result<std::string> id = answerID(object); id && !ids.insert(*id).second) continue;
    matches.push_back(&object);
  }
  const std::string noun(of.noun);
  const fw::Path at = fw::Path::root(std::string(key.member));
  if (matches.empty()) {
    diags.addAttributeError(at, capitalized(noun) + " not found",
                            "No " + noun + " " + std::string(key.one) + " " + wanted);
    return std::nullopt;
  }
  // Picking one of several could point a configuration at the wrong object (an alert at the wrong
  // channel, a component on the wrong page).
  if (matches.size() > 1) {
    std::string ids;
    for (const auto* object : matches) ids += (ids.empty() ? "" : ", ") + answerID(*object).value_or("?");
    diags.addAttributeError(at, capitalized(noun) + " " + std::string(key.member) + " is ambiguous",
                            std::to_string(matches.size()) + " " + noun + "s " + std::string(key.many) + " " +
                                wanted + " (ids " + ids + "). Rename them in Kelvor so the " +
                                std::string(key.member) + " is unique, or refer to the " + noun +
                                " by its id instead of this lookup.");
    return std::nullopt;
  }
  if (const Result<std::string> id = answerID(*matches.front()); !id) {
    diags.addError("List " + noun + "s failed", noID("GET", of.path, id.error()));
    return std::nullopt;
  }
  return std::move(*matches.front());
}

// An id as the service writes it: what canonicalID accepts.
class ObjectID : public fw::Validator {
 public:
  std::string description() const override {
    return "must be the object's numeric id in decimal digits, such as 42";
  }
  std::string markdownDescription() const override { return description(); }
  bool accepts(const fw::Type& type) const override { return type.kind() == fw::Type::Kind::String; }

  void validate(const fw::ValidatorRequest& req, fw::Diagnostics& diags) const override {
    const fw::Value& v = req.configValue;
    if (!v.isKnown() || v.type().kind() != fw::Type::Kind::String || canonicalID(v.asString())) return;
    diags.addAttributeError(
        req.path, "Invalid Attribute Value",
        "Attribute " + req.path.text() + " " + description() + ", got: " + fw::goQuote(v.asString()));
  }
};

}  // namespace

bool cancelled(std::stop_token stop, const Collection& of, fw::Diagnostics& diags) {
  if (!stop.stop_requested()) return false;
  diags.addError("List " + std::string(of.noun) + "s failed", "The operation was cancelled.");
  return true;
}

std::string listedTwice(std::string_view noun, const std::set<std::string>& ids) {
  std::string listed;
  for (const std::string& id : ids) listed += (listed.empty() ? "" : ", ") + id;
  return "The service listed these " + std::string(noun) +
         " ids more than once; each is kept once: " + listed + ".";
}

std::optional<std::vector<json::Object>> listWhere(const Client& c, std::stop_token stop,
                                                   const Collection& of,
                                                   const std::function<bool(const json::Object&)>& keep,
                                                   fw::Diagnostics& diags) {
  std::vector<json::Object> kept;
  const ObjectSink each = [&](json::Object&& object) {
    if (keep(object)) {
      noteSecrets(object, of.secrets);
      kept.push_back(std::move(object));
    }
    return true;
  };
  if (auto listed = c.Do(stop, "GET", of.path, nullptr, &each); !listed) {
    diags.addError("List " + std::string(of.noun) + "s failed", listed.error().text());
    return std::nullopt;
  }
  return kept;
}

std::optional<json::Object> lookUp(const Client& c, std::stop_token stop, const Collection& of,
                                   const types::String& id, const Key& key, const types::String& wanted,
                                   fw::Diagnostics& diags) {
  if (id.isKnown()) return readOne(c, stop, of, id.value(), diags);
  if (wanted.isKnown()) return findOne(c, stop, of, key, wanted.value(), diags);
  diags.addError("Nothing to look up",
                 "Set the " + std::string(of.noun) + "'s id or its " + std::string(key.member) + ".");
  return std::nullopt;
}

fw::AttributeSpec lookupByID(const std::string& key) {
  return {.optional = true,
          .computed = true,
          .description = "The id of the object to find; or set `" + key + "` instead.",
          .validators = {std::make_shared<ObjectID>(), fw::validators::conflictsWith({key}),
                         fw::validators::atLeastOneOf({key})}};
}

fw::AttributeSpec found(std::string description, fw::ReadPolicy read) {
  return {.computed = true, .description = std::move(description), .api = {.read = read}};
}

fw::AttributeSpec lookupByKey(std::string description) {
  return {.optional = true,
          .computed = true,
          .description = std::move(description),
          .validators = {fw::validators::stringLengthAtLeast(1)},
          .api = {.read = fw::ReadPolicy::Replace}};
}

}  // namespace kelvor::provider
