#include "tfprovider/secrets.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "tfprovider/scope.h"

namespace tfprovider {
namespace {

// Shorter values would turn status codes, numbers and common words into the mask text while hiding
// next to nothing.
constexpr std::size_t kMinSecretBytes = 4;

// Redacting and printing a body recurse once per level, so a deeper body is shown by its length.
constexpr std::size_t kMaxBodyDepth = 1000;

// Whether arrays and objects in a JSON text nest deeper than `limit`; strings are skipped.
bool nestsDeeperThan(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

void addStrings(const Value& v, Secrets& out) {
  if (!v.isKnown()) return;
  switch (v.type().kind()) {
    case Type::Kind::String:
      out.add(v.asString());
      break;
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple:
      for (const Value& e : v.elements()) addStrings(e, out);
      break;
    case Type::Kind::Map:
    case Type::Kind::Object:
      for (const auto& [k, e] : v.entries()) addStrings(e, out);
      break;
    default:
      break;
  }
}

void addSensitiveAttributes(const std::map<std::string, Attribute>& attributes,
                            const std::map<std::string, NestedBlock>& blocks, const Value& object,
                            Secrets& out) {
  for (const auto& [name, attribute] : attributes) {
    const Value* v = object.attribute(name);
    if (v == nullptr) continue;
    if (attribute.sensitive) {
      addStrings(*v, out);
    } else if (const NestedAttributes* n = attribute.nested.get()) {
      forEachObject(n->nesting, *v, Path(), [&](const Value& nested, const Path&) {
        addSensitiveAttributes(n->attributes, noBlocks(), nested, out);
      });
    }
  }
  for (const auto& [name, block] : blocks) {
    const Value* v = object.attribute(name);
    if (v == nullptr) continue;
    const NestedBlock& b = block;
    forEachObject(b.nesting, *v, Path(), [&](const Value& nested, const Path&) {
      addSensitiveAttributes(b.attributes, b.blocks, nested, out);
    });
  }
}

void addSensitiveAttributeNames(const std::map<std::string, Attribute>& attributes,
                                const std::map<std::string, NestedBlock>& blocks,
                                std::set<std::string, std::less<>>& out) {
  for (const auto& [name, attribute] : attributes) {
    if (attribute.sensitive) out.insert(name);
    if (const NestedAttributes* n = attribute.nested.get()) {
      addSensitiveAttributeNames(n->attributes, noBlocks(), out);
    }
  }
  for (const auto& [name, block] : blocks) addSensitiveAttributeNames(block.attributes, block.blocks, out);
}

enum class JSONStyle {
  // As most JSON writers escape: the short escapes where JSON has one, a six-character escape for
  // other controls.
  Plain,
  // As Go's encoding/json and our own writer escape, safe inside HTML: < > & as six-character escapes
  // too, and the JavaScript line ends U+2028 and U+2029.
  HTMLSafe,
};

std::string jsonEscaped(std::string_view text, JSONStyle style) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool html = style == JSONStyle::HTMLSafe;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (!html && c == '\b') {
      out += "\\b";
    } else if (!html && c == '\f') {
      out += "\\f";
    } else if (c < 0x20 || (html && (c == '<' || c == '>' || c == '&'))) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (html && c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Percent-encoding of everything but RFC 3986's unreserved characters; `plusForSpace` as HTML forms
// encode a space.
std::string urlEncoded(std::string_view text, bool plusForSpace) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else if (plusForSpace && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// The ways HTML escapers write the five characters they escape: & < > " '.
struct HTMLStyle {
  std::string_view amp, lt, gt, quot, apos;
};
constexpr HTMLStyle kHTMLStyles[] = {
    {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"},        // named, as Go's html and most templates
    {"&amp;", "&lt;", "&gt;", "&#34;", "&#39;"},         // Go's html/template
    {"&amp;", "&lt;", "&gt;", "&quot;", "&#x27;"},       // Python's html.escape
    {"&amp;", "&lt;", "&gt;", "&quot;", "&#039;"},       // PHP's htmlspecialchars
    {"&#38;", "&#60;", "&#62;", "&#34;", "&#39;"},       // all decimal
    {"&#x26;", "&#x3c;", "&#x3e;", "&#x22;", "&#x27;"},  // all hexadecimal
    {"&#x26;", "&#x3C;", "&#x3E;", "&#x22;", "&#x27;"},
};

std::string htmlEscaped(std::string_view text, const HTMLStyle& style) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += style.amp;
        break;
      case '<':
        out += style.lt;
        break;
      case '>':
        out += style.gt;
        break;
      case '"':
        out += style.quot;
        break;
      case '\'':
        out += style.apos;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Every character as a \uXXXX escape (a pair of them past U+FFFF), as some JSON writers put all text
// that is not ASCII, or all of it. Bytes that are not UTF-8 stay as they are.
std::string unicodeEscaped(std::string_view text, bool upper) {
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto unit = [&](std::string& out, unsigned u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) {
      out += text[i++];
      continue;
    }
    unsigned cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp > 0xFFFF) {
      unit(out, 0xD800 + ((cp - 0x10000) >> 10));
      unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(out, cp);
    }
    i += n;
  }
  return out;
}

// Between the quotes of a Python repr() of the text, quoted with `quote`.
std::string reprEscaped(std::string_view text, char quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == quote) {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// The forms a secret travels in: as it is, in a JSON string once or twice (a service that quotes a
// request body in its error message escapes it a second time), in a URL, in HTML, with every
// character \u-escaped, and inside a Python repr().
std::vector<std::string> formsOf(const std::string& secret) {
  std::vector<std::string> forms{secret,
                                 urlEncoded(secret, false),
                                 urlEncoded(secret, true),
                                 unicodeEscaped(secret, false),
                                 unicodeEscaped(secret, true),
                                 reprEscaped(secret, '\''),
                                 reprEscaped(secret, '"')};
  for (const HTMLStyle& style : kHTMLStyles) forms.push_back(htmlEscaped(secret, style));
  for (const JSONStyle inner : {JSONStyle::Plain, JSONStyle::HTMLSafe}) {
    const std::string once = jsonEscaped(secret, inner);
    forms.push_back(once);
    for (const JSONStyle outer : {JSONStyle::Plain, JSONStyle::HTMLSafe}) {
      forms.push_back(jsonEscaped(once, outer));
    }
  }
  return forms;
}

// A header whose name says it carries a credential, wherever a body holds headers by name:
// Authorization, Proxy-Authorization, Cookie, Set-Cookie, and any name ending in -Key or -Token.
bool credentialHeader(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" ||
         lower == "set-cookie" || lower.ends_with("-key") || lower.ends_with("-token");
}

void redact(nlohmann::ordered_json& value, const std::set<std::string, std::less<>>& names) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (names.contains(key) || (member.is_string() && credentialHeader(key))) {
        member = kSensitiveMask;
      } else {
        redact(member, names);
      }
    }
  } else if (value.is_array()) {
    for (nlohmann::ordered_json& item : value) redact(item, names);
  }
}

void replaceAll(std::string& text, const std::string& secret) {
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + std::char_traits<char>::length(kSensitiveMask))) {
    text.replace(at, secret.size(), kSensitiveMask);
  }
}

}  // namespace

bool Secrets::LongestFirst::operator()(const std::string& a, const std::string& b) const {
  return a.size() != b.size() ? a.size() > b.size() : a < b;
}

void Secrets::add(const std::string& secret) {
  if (secret.size() < kMinSecretBytes || !known_.insert(secret).second) return;
  values_.push_back(secret);
  for (std::string& form : formsOf(secret)) forms_.insert(std::move(form));
}

void Secrets::add(const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) add(s);
}

void Secrets::addSensitive(const Schema& schema, const Value& value) {
  addSensitiveNames(schema);
  addSensitiveAttributes(schema.attributes, schema.blocks, value, *this);
}

void Secrets::addSensitiveNames(const Schema& schema) {
  addSensitiveAttributeNames(schema.attributes, schema.blocks, names_);
}

std::string Secrets::mask(std::string text) const {
  for (const std::string& form : forms_) replaceAll(text, form);
  return text;
}

void Secrets::mask(Diagnostics& diags) const {
  if (forms_.empty()) return;
  Diagnostics masked;
  for (Diagnostic d : diags) {
    d.summary = mask(std::move(d.summary));
    d.detail = mask(std::move(d.detail));
    masked.add(std::move(d));
  }
  diags = std::move(masked);
}

std::string redactedBody(std::string_view body, const std::set<std::string, std::less<>>& names) {
  if (body.empty()) return "";
  if (nestsDeeperThan(body, kMaxBodyDepth)) {
    return "(JSON nested deeper than " + std::to_string(kMaxBodyDepth) +
           " levels: " + std::to_string(body.size()) + " bytes not shown)";
  }
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return "(not JSON: " + std::to_string(body.size()) + " bytes not shown)";
  redact(parsed, names);
  return parsed.dump();
}

std::string redactedBody(std::string_view body) {
  return redactedBody(body, sensitiveNamesOnThread());
}

}  // namespace tfprovider
