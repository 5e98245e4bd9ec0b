#pragma once

// The profile picture: fetched anonymously from the address the profile
// gives, kept in the per-user folder "avatars" under its SHA-256, and handed
// to the page as a data URL so the page never loads a remote picture itself.
// Only http and https are followed (at most five redirects), the body may not
// exceed 8 MiB, and only a PNG, JPEG, GIF or WebP picture (known by its first
// bytes) is accepted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "auth/account_settings.hpp"

namespace brivanta::auth {

inline constexpr std::size_t max_avatar_bytes = 8 << 20;

// "data:{type};base64,{bytes}", or "avatar download failed: ", "avatar
// download error {status}", "cannot read avatar bytes: ", "avatar is not a
// picture ...", or a folder or file error text.
Result<std::string> download_avatar(const App& app, const AccountSettings& settings, std::string_view url);

// The media type of a Content-Type value: the part before ";", trimmed;
// "image/jpeg" when the header is missing or holds a byte outside tab and
// visible ASCII.
std::string avatar_media_type(const std::optional<std::string>& content_type);

// "webp", "png", "gif" for exactly those image types, else "jpg".
std::string_view avatar_extension(std::string_view media_type);

}  // namespace brivanta::auth
