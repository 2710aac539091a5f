#include "base/json.h"

namespace vantle {
namespace {

constexpr std::uint64_t kRawJsonSubtype = 0x52;

}  // namespace

bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<Json> parseJson(std::string_view text) {
  // A raw NUL byte is never valid JSON, but the parser stops reading at one and would accept
  // the text before it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!nestingWithin(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Json rawJson(std::string bytes) {
  return Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end()), kRawJsonSubtype);
}

bool isRawJson(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kRawJsonSubtype;
}

std::string_view rawJsonBytes(const Json& value) {
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vantle
