#include "tfprovider/model.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tfprovider::detail {

namespace {

constexpr const char* kReportPrefix =
    ". This is always an error in the provider. Please report the following to the provider developer:\n\n";

// "a", "a and b", "a, b, and c".
std::string joinNames(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0];
  if (names.size() == 2) return names[0] + " and " + names[1];
  std::string s;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) s += names[i] + ", ";
  return s + "and " + names.back();
}

}  // namespace

std::string demangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void addTypeMismatch(Diagnostics& diags, const Path& path, const std::string& fieldType,
                     const Type& schemaType) {
  diags.addAttributeError(
      path, "Value Conversion Error",
      std::string("An unexpected error was encountered trying to convert into a Terraform value") +
          kReportPrefix + "Cannot use attr.Value " + fieldType + ", only " + schemaType.describe() +
          " is supported because " + schemaType.describe() + " is the type in the schema");
}

void addFieldMismatch(Diagnostics& diags, const std::string& from, const std::string& into,
                      const std::vector<std::string>& onlyInRecord,
                      const std::vector<std::string>& onlyInObject) {
  std::string detail = "An unexpected error was encountered trying to convert " + from + " into " + into +
                       kReportPrefix + "mismatch between struct and object:";
  if (!onlyInRecord.empty())
    detail += " Struct defines fields not found in object: " + joinNames(onlyInRecord) + ".";
  if (!onlyInObject.empty())
    detail += " Object defines fields not found in struct: " + joinNames(onlyInObject) + ".";
  diags.addError("Value Conversion Error", detail);
}

void addWholeObjectNotKnown(Diagnostics& diags, const Value& object, const std::string& recordType) {
  const std::string what = object.isNull() ? "null" : "unknown";
  diags.addError("Value Conversion Error",
                 std::string("An unexpected error was encountered trying to build a value") + kReportPrefix +
                     "Received " + what + " value, however the target type cannot handle " + what +
                     " values.\n\nPath: \nTarget Type: " + recordType);
}

void addNotAnObject(Diagnostics& diags, const Type& type, const std::string& recordType) {
  diags.addError("Value Conversion Error", "An unexpected error was encountered trying to convert " +
                                               type.describe() + " into " + recordType + kReportPrefix +
                                               "cannot reflect " + type.describe() +
                                               " into a struct, must be an object");
}

}  // namespace tfprovider::detail
