// Conversions between the service's loosely typed JSON answers and Terraform values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/json/json.h"
#include "internal/result.h"
#include "tfprovider/types.h"

namespace kelvor::provider {

// The value as text: strings bare, numbers in Go's %v form (1e+06, 1e-05), lists as [a b], objects as
// map[k:v], null as the empty text (and as <nil> inside a list or object).
std::string str(const json::Value* v);
inline std::string str(const json::Value& v) {
  return str(&v);
}

// The value as a double when it is a number, else the fallback (a string of digits is not a number).
double numOr(const json::Value* v, double fallback);

// An integer exactly; any other number as numOr(v, 0) truncated toward zero and clamped to 64 bits.
std::int64_t wholeNumber(const json::Value* v);

// Whether two JSON texts say the same; texts that do not parse compare as bytes.
bool jsonEqual(std::string_view a, std::string_view b);

// Integer-spelling strings become numbers, recursively, so "8080" matches 8080.
json::Value canon(const json::Value& v);

// A non-empty run of ASCII digits with an optional leading "-".
bool isIntString(std::string_view s);

namespace types = tfprovider::types;

// The service's id in an answer as the exact decimal text of its integer. An error when the answer has
// no "id" or it is not an integer within 64 bits (a text, a fraction, 1e30, or a double too large to
// name one integer).
Result<std::string> answerID(const json::Object& answer);
// answerID as a known string; null when the answer holds no usable id, never a made-up "0".
types::String idFrom(const json::Object& answer);

// A JSON list as a set of texts (repeated texts collapse to their first occurrence, as a set must);
// anything else keeps a known `current` and gives an empty set otherwise.
types::Set<types::String> setOf(const json::Value* v, const types::Set<types::String>& current);
// A JSON list as whole numbers; anything else gives an empty list.
types::List<types::Int64> intList(const json::Value* v);

// A known number; keeps `current` when it already holds the same double, so the digits Terraform
// planned (0.1 as a decimal, not its nearest double) come back unchanged.
types::Float64 floatKnown(double value, const types::Float64& current);

// A JSON text attribute after the service answered with `answer`: the user's own text stays while it
// says the same as the answer (jsonEqual), otherwise the answer's compact encoding replaces it.
types::String jsonTextKeep(const types::String& current, const json::Value& answer);

// A JSON text attribute holding a collection of `kind` (a list or an object): an answer holding a
// non-empty one is reconciled as by jsonTextKeep; a missing key keeps `current`; any other answer
// (null, empty, another kind) keeps a text that means no content (empty, null, or an empty
// collection in any layout) and clears the rest.
types::String jsonCollectionText(const types::String& current, const json::Value* answer,
                                 json::Value::Kind kind);

// A `_json` attribute's text parsed for a request body: an object (kind Object) or a list of objects
// (kind Array, null elements allowed), or the literal null; nullopt for anything else.
std::optional<json::Value> parseJSONAs(std::string_view text, json::Value::Kind kind);

// A map's entries as JSON texts; empty when the map, or any value in it, is not a known text.
json::Object stringObject(const types::Map<types::String>& map);

// A set's texts in the order it holds them; null when an element is not a known text.
json::Value stringArray(const types::Set<types::String>& set);
// A list's whole numbers in order; null when an element is not a known number.
json::Value intArray(const types::List<types::Int64>& list);

}  // namespace kelvor::provider
