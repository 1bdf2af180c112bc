#include "internal/provider/api_mapping.h"

#include "internal/provider/helpers.h"
#include "internal/provider/json_text.h"

namespace kelvor::provider {
namespace {

namespace fw = tfprovider;
using fw::ReadPolicy;
using fw::SendPolicy;

template <class T, class Encode>
void send(json::Object& body, std::string_view key, SendPolicy policy, const T& v, Encode encode) {
  if (policy == SendPolicy::Never) return;
  if (v.isKnown()) {
    body.insert_or_assign(std::string(key), encode(v));
  } else if (v.isNull() && policy == SendPolicy::Configured) {
    body.insert_or_assign(std::string(key), nullptr);
  }
}

json::Value plain(const auto& v) {
  return json::Value(v.value());
}

template <class T>
T fallbackOr(const fw::ApiMapping& api, T empty) {
  if (!api.fallback) return empty;
  fw::Diagnostics ignored;
  return T::fromTerraform(*api.fallback, fw::Path(), ignored);
}

// Replace and KeepPrior for a text, number or boolean; `convert` makes the known value of an answer's
// non-null value, `fits` says whether Replace takes it.
template <class T, class Fits, class Convert>
void readScalar(const fw::ApiMapping& api, const json::Value* found, T& v, T empty, Fits fits,
                Convert convert) {
  switch (api.read) {
    case ReadPolicy::Replace:
      v = found && fits(*found) ? convert(*found) : fallbackOr(api, std::move(empty));
      return;
    case ReadPolicy::KeepPrior:
      if (found) {
        v = found->isNull() ? T::null() : convert(*found);
      } else if (v.isUnknown()) {
        v = T::null();
      }
      return;
    default:
      return;
  }
}

bool anything(const json::Value&) {
  return true;
}
bool number(const json::Value& v) {
  return v.isNumber();
}

std::optional<json::Value::Kind> jsonTextKind(ReadPolicy read) {
  if (read == ReadPolicy::JsonList) return json::Value::Kind::Array;
  if (read == ReadPolicy::JsonObject) return json::Value::Kind::Object;
  return std::nullopt;
}

}  // namespace

void sendField(json::Object& body, std::string_view key, const fw::ApiMapping& api, const types::String& v) {
  const std::optional<json::Value::Kind> kind = jsonTextKind(api.read);
  if (!kind) return send(body, key, api.send, v, plain<types::String>);
  if (api.send == SendPolicy::Never || (v.isNull() && api.send != SendPolicy::Configured)) return;
  const json::Value none = *kind == json::Value::Kind::Array ? json::Value(json::Array{}) : json::Object{};
  if (auto document = jsonTextBody(v, *kind, none))
    body.insert_or_assign(std::string(key), std::move(*document));
}
void sendField(json::Object& body, std::string_view key, const fw::ApiMapping& api, const types::Int64& v) {
  send(body, key, api.send, v, plain<types::Int64>);
}
void sendField(json::Object& body, std::string_view key, const fw::ApiMapping& api, const types::Float64& v) {
  send(body, key, api.send, v, plain<types::Float64>);
}
void sendField(json::Object& body, std::string_view key, const fw::ApiMapping& api, const types::Bool& v) {
  send(body, key, api.send, v, plain<types::Bool>);
}
void sendField(json::Object& body, std::string_view key, const fw::ApiMapping& api,
               const types::Set<types::String>& v) {
  send(body, key, api.send, v, stringArray);
}
void sendField(json::Object& body, std::string_view key, const fw::ApiMapping& api,
               const types::List<types::Int64>& v) {
  send(body, key, api.send, v, intArray);
}
void sendField(json::Object& body, std::string_view key, const fw::ApiMapping& api,
               const types::Map<types::String>& v) {
  send(body, key, api.send, v, stringObject);
}

void readField(const json::Object& answer, std::string_view key, const fw::ApiMapping& api,
               types::String& v) {
  const json::Value* found = json::find(answer, key);
  if (const std::optional<json::Value::Kind> kind = jsonTextKind(api.read)) {
    v = jsonCollectionText(v, found, *kind);
  } else if (api.read == ReadPolicy::NonEmpty) {
    std::string text = str(found);
    v = text.empty() ? types::String::null() : types::String::known(std::move(text));
  } else {
    readScalar(api, found, v, types::String::known(""), anything,
               [](const json::Value& j) { return types::String::known(str(j)); });
  }
}
void readField(const json::Object& answer, std::string_view key, const fw::ApiMapping& api, types::Int64& v) {
  readScalar(api, json::find(answer, key), v, types::Int64::known(0), number,
             [](const json::Value& j) { return types::Int64::known(wholeNumber(&j)); });
}
void readField(const json::Object& answer, std::string_view key, const fw::ApiMapping& api,
               types::Float64& v) {
  readScalar(api, json::find(answer, key), v, types::Float64::known(0), number,
             [&](const json::Value& j) { return floatKnown(numOr(&j, 0), v); });
}
void readField(const json::Object& answer, std::string_view key, const fw::ApiMapping& api, types::Bool& v) {
  readScalar(
      api, json::find(answer, key), v, types::Bool::known(false),
      [](const json::Value& j) { return j.isBool(); },
      [](const json::Value& j) { return types::Bool::known(j.isBool() && j.asBool()); });
}
void readField(const json::Object& answer, std::string_view key, const fw::ApiMapping& api,
               types::Set<types::String>& v) {
  const json::Value* found = json::find(answer, key);
  if (api.read == ReadPolicy::KeepPrior) {
    v = setOf(found, v);
  } else if (api.read == ReadPolicy::Replace) {
    v = found && found->isArray() ? setOf(found, v) : fallbackOr(api, types::Set<types::String>::known({}));
  }
}
void readField(const json::Object& answer, std::string_view key, const fw::ApiMapping& api,
               types::List<types::Int64>& v) {
  const json::Value* found = json::find(answer, key);
  if (api.read == ReadPolicy::Replace) {
    v = found && found->isArray() ? intList(found) : fallbackOr(api, types::List<types::Int64>::known({}));
  }
}
void readField(const json::Object& answer, std::string_view key, const fw::ApiMapping& api,
               types::Map<types::String>& v) {
  const json::Value* found = json::find(answer, key);
  if (found && found->isObject() && (api.read == ReadPolicy::Replace || api.read == ReadPolicy::KeepPrior)) {
    std::map<std::string, types::String> entries;
    for (const auto& [k, e] : found->asObject()) entries.emplace(k, types::String::known(str(e)));
    v = types::Map<types::String>::known(std::move(entries));
  } else if (api.read == ReadPolicy::Replace) {
    v = fallbackOr(api, types::Map<types::String>::known({}));
  } else if (api.read == ReadPolicy::KeepPrior && v.isUnknown()) {
    v = types::Map<types::String>::known({});
  }
}

}  // namespace kelvor::provider
