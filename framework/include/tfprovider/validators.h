// Attribute validators. Each one judges known values only: null and unknown values pass (a required
// attribute is checked on its own, an unknown one once it is known). The value validators accept
// one Terraform type; a schema that puts them on another is an error in the provider.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tfprovider/schema.h"

namespace tfprovider::validators {

// A string equal to one of `values`, byte for byte.
std::shared_ptr<const Validator> stringOneOf(std::vector<std::string> values);
// A list or set of strings whose every element is one of `values`, byte for byte.
std::shared_ptr<const Validator> elementsOneOf(std::vector<std::string> values);
// A string of `min` to `max` characters (UTF-8 code points).
std::shared_ptr<const Validator> stringLengthBetween(std::int64_t min, std::int64_t max);
// A string that the regular expression `pattern` (RE2 syntax, see Pattern) matches somewhere;
// `message`, when not empty, replaces the pattern in the diagnostic.
std::shared_ptr<const Validator> stringRegexMatches(std::string pattern, std::string message = "");
// A string of at least `min` characters (UTF-8 code points).
std::shared_ptr<const Validator> stringLengthAtLeast(std::int64_t min);
// A whole number of at least `min`.
std::shared_ptr<const Validator> int64AtLeast(std::int64_t min);
// A whole number from `min` to `max`.
std::shared_ptr<const Validator> int64Between(std::int64_t min, std::int64_t max);

// A number greater than `min` and at most `max`.
std::shared_ptr<const Validator> float64GreaterThanAtMost(double min, double max);

// Between attributes of the same object, named by their attribute names: a value for this attribute
// conflicts with a value for any of `others`; at least one of this attribute and `others` must have
// one. Null counts as no value; while a value is unknown the check waits for it.
std::shared_ptr<const Validator> conflictsWith(std::vector<std::string> others);
std::shared_ptr<const Validator> atLeastOneOf(std::vector<std::string> others);
// On a string attribute: while its value is one of `values`, at least one of `others` must have one.
std::shared_ptr<const Validator> requiresOneOfWhen(std::vector<std::string> values,
                                                   std::vector<std::string> others);

}  // namespace tfprovider::validators
