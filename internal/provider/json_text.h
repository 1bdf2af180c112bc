// Attributes that carry a JSON document as text (steps, groups, rules): the check at validate and
// the value a request body carries.
#pragma once

#include <memory>
#include <optional>

#include "internal/json/json.h"
#include "tfprovider/schema.h"
#include "tfprovider/types.h"

namespace kelvor::provider {

// Accepts a text that parses as `kind` (an object, or a list of objects for Array), the literal
// null, and the empty text; anything else is an error on the attribute. Null and unknown pass.
std::shared_ptr<const tfprovider::Validator> jsonTextOf(json::Value::Kind kind);

// Plans the prior text when the configured one is the same JSON written differently (member order,
// layout), so that rewriting a document without changing it plans nothing.
std::shared_ptr<const tfprovider::PlanModifier> sameJSONKeepsState();

// The body member for such an attribute: the parsed document, `emptyForm` (the service's own value
// for "none") for a null or empty text, and nothing for an unknown text or one that does not parse.
std::optional<json::Value> jsonTextBody(const tfprovider::types::String& text, json::Value::Kind kind,
                                        const json::Value& emptyForm);

}  // namespace kelvor::provider
