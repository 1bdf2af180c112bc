#include "tools/kelvor-sandbox/api.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>
#include <optional>

#include "tools/kelvor-sandbox/validation.h"

namespace kelvor::sandbox {
namespace {

constexpr std::string_view kPrefix = "/api/v1/";

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

// Ids in paths read as FastAPI reads an int parameter: an optional sign, then decimal digits.
std::optional<std::int64_t> parseId(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

Reply validationReply(const FieldErrors& errors) {
  return jsonReply(422, {{"detail", errors.list()}});
}

Reply badIdReply() {
  FieldErrors errors;
  errors.add(Json::array({"path", "id"}),
             "Input should be a valid integer, unable to parse string as an integer", "int_parsing");
  return validationReply(errors);
}

Reply notFound() {
  return detailReply(404, "Not found");
}

Json withoutComputed(const Resource& resource, Json body) {
  for (std::string_view key : resource.computedKeys()) body.erase(std::string(key));
  return body;
}

// Compares without stopping at the first difference, so the time taken tells nothing about the key.
bool sameSecret(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ (i < b.size() ? b[i] : 0);
  return diff == 0;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Reply detailReply(int status, std::string_view detail) {
  return jsonReply(status, {{"detail", detail}});
}

Reply jsonReply(int status, const Json& body) {
  return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Api::Api(State state, std::string apiKey, std::string baseUrl, std::filesystem::path dataFile)
    : apiKey_(std::move(apiKey)),
      baseUrl_(std::move(baseUrl)),
      dataFile_(std::move(dataFile)),
      state_(std::move(state)) {}

bool Api::authorized(std::string_view header) const {
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() < kScheme.size() || !equalsIgnoreCase(header.substr(0, kScheme.size()), kScheme))
    return false;
  return sameSecret(header.substr(kScheme.size()), apiKey_);
}

Reply Api::handle(const ApiRequest& request) {
  if (!request.path.starts_with(kPrefix)) return detailReply(404, "Not Found");
  if (!authorized(request.authorization)) {
    Reply reply = detailReply(401, request.authorization.empty() ? "Not authenticated" : "Invalid API key");
    reply.headers.emplace_back("WWW-Authenticate", "Bearer");
    return reply;
  }
  const auto segments = splitPath(request.path.substr(kPrefix.size()));
  const Resource* resource = findResource(segments[0]);
  const bool emptySegment = std::ranges::any_of(segments, [](std::string_view s) { return s.empty(); });
  if (!resource || segments.size() > 3 || emptySegment) return detailReply(404, "Not Found");
  const std::string_view method = request.method;
  const bool monitors = resource->collection() == "monitors";
  const auto notAllowed = [] { return detailReply(405, "Method Not Allowed"); };

  // Monitors are created and read under ".../config" and changed without it.
  if (segments.size() == 1) {
    if (method == "GET") return list(*resource);
    if (method == "POST" && !monitors) return create(*resource, request.body);
    return notAllowed();
  }
  if (monitors && segments.size() == 2 && segments[1] == "config") {
    return method == "POST" ? create(*resource, request.body) : notAllowed();
  }
  if (segments.size() == 3 && (!monitors || segments[2] != "config")) return detailReply(404, "Not Found");
  const auto id = parseId(segments[1]);
  if (segments.size() == 3) {
    if (method != "GET") return notAllowed();
    return id ? read(*resource, *id) : badIdReply();
  }
  if (method != "PUT" && method != "DELETE" && (monitors || method != "GET")) return notAllowed();
  if (!id) return badIdReply();
  if (method == "GET") return read(*resource, *id);
  if (method == "PUT") return update(*resource, *id, request.body);
  return remove(*resource, *id);
}

template <class Change>
Reply Api::commit(Change change) {
  if (dataFile_.empty()) return change(state_);
  State next = state_;
  Reply reply = change(next);
  if (reply.status >= 300) return reply;
  std::string error;
  if (!saveState(next, dataFile_, &error)) {
    std::cerr << "kelvor-sandbox: " << error << std::endl;
    return detailReply(500, "Could not save the change");
  }
  state_ = std::move(next);
  return reply;
}

Reply Api::list(const Resource& resource) {
  std::lock_guard lock(mutex_);
  Json items = Json::array();
  if (const auto it = state_.collections.find(std::string(resource.collection()));
      it != state_.collections.end()) {
    for (const auto& [id, entry] : it->second.entries)
      items.push_back(resource.answer(id, entry, baseUrl_, false));
  }
  return jsonReply(200, items);
}

Reply Api::create(const Resource& resource, std::string_view body) {
  FieldErrors errors;
  const auto parsed = parseBody(body, errors);
  if (!parsed) return validationReply(errors);
  Entry entry;
  entry.data = fieldDefaults(resource.fields());
  entry.data.update(checkFields(withoutComputed(resource, *parsed), resource.fields(), errors));
  if (!errors.empty()) return validationReply(errors);
  resource.prepare(entry, true);
  resource.checkObject(entry, errors);
  if (!errors.empty()) return validationReply(errors);

  std::lock_guard lock(mutex_);
  applyMinimums(resource, entry.data);
  return commit([&](State& state) {
    Collection& collection = state.collections[std::string(resource.collection())];
    if (auto why = resource.conflict(collection, 0, entry)) return detailReply(409, *why);
    const std::int64_t id = collection.nextId++;
    Reply reply = jsonReply(201, resource.answer(id, entry, baseUrl_, true));
    collection.entries.emplace(id, std::move(entry));
    return reply;
  });
}

Reply Api::read(const Resource& resource, std::int64_t id) {
  std::lock_guard lock(mutex_);
  const auto collection = state_.collections.find(std::string(resource.collection()));
  if (collection == state_.collections.end()) return notFound();
  const auto it = collection->second.entries.find(id);
  if (it == collection->second.entries.end()) return notFound();
  return jsonReply(200, resource.answer(id, it->second, baseUrl_, false));
}

// A PUT replaces the stored object by the one it sends: members it leaves out take the service's
// defaults, as on create, except secrets (kept, since they are never read back) and the members only
// the service sets.
Reply Api::update(const Resource& resource, std::int64_t id, std::string_view body) {
  FieldErrors errors;
  const auto parsed = parseBody(body, errors);
  if (!parsed) return validationReply(errors);
  const Json changes = checkFields(withoutComputed(resource, *parsed), resource.fields(), errors);
  if (!errors.empty()) return validationReply(errors);

  std::lock_guard lock(mutex_);
  return commit([&](State& state) {
    Collection& collection = state.collections[std::string(resource.collection())];
    const auto it = collection.entries.find(id);
    if (it == collection.entries.end()) return notFound();
    Entry replaced = it->second;
    replaced.data = fieldDefaults(resource.fields());
    const Json& stored = it->second.data;
    auto keep = [&](std::string_view key) {
      if (const auto old = stored.find(std::string(key)); old != stored.end())
        replaced.data[old.key()] = *old;
    };
    for (std::string_view key : resource.computedKeys()) keep(key);
    for (const Field& field : resource.fields())
      if (field.secret) keep(field.name);
    replaced.data.update(changes);
    applyMinimums(resource, replaced.data);
    resource.prepare(replaced, false);
    FieldErrors objectErrors;
    resource.checkObject(replaced, objectErrors);
    if (!objectErrors.empty()) return validationReply(objectErrors);
    if (auto why = resource.conflict(collection, id, replaced)) return detailReply(409, *why);
    it->second = std::move(replaced);
    return jsonReply(200, resource.answer(id, it->second, baseUrl_, false));
  });
}

Reply Api::remove(const Resource& resource, std::int64_t id) {
  std::lock_guard lock(mutex_);
  return commit([&](State& state) {
    Collection& collection = state.collections[std::string(resource.collection())];
    return collection.entries.erase(id) == 1 ? Reply{204, ""} : notFound();
  });
}

Reply Api::reset() {
  std::lock_guard lock(mutex_);
  minimums_.clear();
  return commit([](State& state) {
    state = State{};
    return Reply{204, ""};
  });
}

Reply Api::removeObject(std::string_view collection, std::string_view id) {
  const Resource* resource = findResource(collection);
  const auto number = parseId(id);
  if (!resource) return notFound();
  return number ? remove(*resource, *number) : badIdReply();
}

Reply Api::patchObject(std::string_view collection, std::string_view id, std::string_view body) {
  const Resource* resource = findResource(collection);
  const auto number = parseId(id);
  if (!resource) return notFound();
  if (!number) return badIdReply();
  FieldErrors errors;
  const auto changes = parseBody(body, errors);
  if (!changes) return validationReply(errors);

  std::lock_guard lock(mutex_);
  return commit([&](State& state) {
    Collection& objects = state.collections[std::string(resource->collection())];
    const auto it = objects.entries.find(*number);
    if (it == objects.entries.end()) return notFound();
    it->second.data.update(*changes);
    return jsonReply(200, resource->answer(*number, it->second, baseUrl_, false));
  });
}

Reply Api::setNextId(std::string_view collection, std::string_view body) {
  const Resource* resource = findResource(collection);
  if (!resource) return notFound();
  static const std::vector<Field> kFields = {
      {.name = "next_id", .type = FieldType::Integer, .required = true, .minimum = 1}};
  FieldErrors errors;
  const auto parsed = parseBody(body, errors);
  if (!parsed) return validationReply(errors);
  const Json checked = checkFields(*parsed, kFields, errors);
  if (!errors.empty()) return validationReply(errors);
  const auto next = checked.at("next_id").get<std::int64_t>();

  std::lock_guard lock(mutex_);
  return commit([&](State& state) {
    Collection& objects = state.collections[std::string(resource->collection())];
    if (next < objects.nextId) {
      return detailReply(409, "Ids below " + std::to_string(objects.nextId) + " may have been issued");
    }
    objects.nextId = next;
    return jsonReply(200, {{"next_id", next}});
  });
}

void Api::applyMinimums(const Resource& resource, Json& data) {
  const auto minimums = minimums_.find(resource.collection());
  if (minimums == minimums_.end()) return;
  for (const auto& [key, minimum] : minimums->second.items()) {
    const auto it = data.find(key);
    if (it != data.end() && it->is_number_integer() && *it < minimum) *it = minimum;
  }
}

Reply Api::setMinimums(std::string_view collection, std::string_view body) {
  const Resource* resource = findResource(collection);
  if (!resource) return notFound();
  FieldErrors errors;
  const auto parsed = parseBody(body, errors);
  if (!parsed) return validationReply(errors);
  for (const auto& [key, minimum] : parsed->items()) {
    if (!minimum.is_number_integer()) errors.addBody(key, "Input should be a valid integer", "int_type");
  }
  if (!errors.empty()) return validationReply(errors);
  std::lock_guard lock(mutex_);
  minimums_[std::string(collection)] = *parsed;
  return jsonReply(200, *parsed);
}

}  // namespace kelvor::sandbox
