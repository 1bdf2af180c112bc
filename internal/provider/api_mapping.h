// Request bodies and answers as the model's fields declare them (AttributeSpec::api): the one place
// where a declared mapping becomes the service's JSON.
#pragma once

#include <string_view>

#include "internal/json/json.h"
#include "tfprovider/model.h"
#include "tfprovider/types.h"

namespace kelvor::provider {

// One field of a request body, by the field's type. A set or list with an element not known yet is
// sent as null; a map with one, as an empty object.
void sendField(json::Object& body, std::string_view key, const tfprovider::ApiMapping& api,
               const tfprovider::types::String& v);
void sendField(json::Object& body, std::string_view key, const tfprovider::ApiMapping& api,
               const tfprovider::types::Int64& v);
void sendField(json::Object& body, std::string_view key, const tfprovider::ApiMapping& api,
               const tfprovider::types::Float64& v);
void sendField(json::Object& body, std::string_view key, const tfprovider::ApiMapping& api,
               const tfprovider::types::Bool& v);
void sendField(json::Object& body, std::string_view key, const tfprovider::ApiMapping& api,
               const tfprovider::types::Set<tfprovider::types::String>& v);
void sendField(json::Object& body, std::string_view key, const tfprovider::ApiMapping& api,
               const tfprovider::types::List<tfprovider::types::Int64>& v);
void sendField(json::Object& body, std::string_view key, const tfprovider::ApiMapping& api,
               const tfprovider::types::Map<tfprovider::types::String>& v);

// One field from an answer, by the field's type. The service's answers are loosely typed: a text
// field takes any value as its text, a number field 0 for a value that is not a number (Replace: the
// fallback), a boolean field false for one that is not a boolean (Replace: the fallback). With
// KeepPrior, a text, number or boolean answered as null becomes null, and one not known yet becomes
// null; a set or map the answer does not hold as a list or object stays as it is, except that a set
// not known (or null) and a map not known become empty. A read policy that does not fit the type
// (NonEmpty or JSON text on a number, say) leaves the field as it is.
void readField(const json::Object& answer, std::string_view key, const tfprovider::ApiMapping& api,
               tfprovider::types::String& v);
void readField(const json::Object& answer, std::string_view key, const tfprovider::ApiMapping& api,
               tfprovider::types::Int64& v);
void readField(const json::Object& answer, std::string_view key, const tfprovider::ApiMapping& api,
               tfprovider::types::Float64& v);
void readField(const json::Object& answer, std::string_view key, const tfprovider::ApiMapping& api,
               tfprovider::types::Bool& v);
void readField(const json::Object& answer, std::string_view key, const tfprovider::ApiMapping& api,
               tfprovider::types::Set<tfprovider::types::String>& v);
void readField(const json::Object& answer, std::string_view key, const tfprovider::ApiMapping& api,
               tfprovider::types::List<tfprovider::types::Int64>& v);
void readField(const json::Object& answer, std::string_view key, const tfprovider::ApiMapping& api,
               tfprovider::types::Map<tfprovider::types::String>& v);

// The request body of the model's sent fields.
template <tfprovider::Model M>
json::Object apiBody(const M& model) {
  json::Object body;
  tfprovider::forEachApiField(model, [&](std::string_view key, const tfprovider::ApiMapping& api,
                                         const auto& v) { sendField(body, key, api, v); });
  return body;
}

// Sets the model's read fields from an answer.
template <tfprovider::Model M>
void readAnswer(const json::Object& answer, M& model) {
  tfprovider::forEachApiField(model, [&](std::string_view key, const tfprovider::ApiMapping& api, auto& v) {
    readField(answer, key, api, v);
  });
}

}  // namespace kelvor::provider
