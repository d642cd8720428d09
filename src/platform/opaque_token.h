// The seam's opaque tokens (KeptAttributes, SourceAccess): each system packs
// a private struct of its own into one, and only that system reads it back.
#pragma once

#include <cstring>
#include <type_traits>

namespace voskel {

template <typename Token, typename Private>
Token PackToken(const Private& value) {
  static_assert(sizeof(Private) <= sizeof(Token::data));
  static_assert(std::is_trivially_copyable_v<Private>);
  Token token;
  token.any = true;
  std::memcpy(token.data, &value, sizeof value);
  return token;
}

template <typename Private, typename Token>
Private UnpackToken(const Token& token) {
  static_assert(sizeof(Private) <= sizeof(Token::data));
  static_assert(std::is_trivially_copyable_v<Private>);
  Private value;
  std::memcpy(&value, token.data, sizeof value);
  return value;
}

}  // namespace voskel
