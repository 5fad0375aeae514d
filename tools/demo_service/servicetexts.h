#pragma once

// Every text the demo service shows, in one place. The service's own messages
// are written exactly as the real service words them.

#include <string_view>

namespace ServiceText {

inline constexpr std::string_view welcomeBefore = "欢迎，";
inline constexpr std::string_view welcomeAfter = "！账户有效。";
inline constexpr std::string_view accountDisabled = "账户已停用";
inline constexpr std::string_view accountMissing = "账户不存在";
inline constexpr std::string_view badParameters = "参数错误";

inline constexpr std::string_view feedbackTitle = "感谢反馈";
inline constexpr std::string_view feedbackBlogLabel = "博客编号：";
inline constexpr std::string_view feedbackAccountLabel = "账户：";

inline constexpr std::string_view notFound = "Not found";
inline constexpr std::string_view badRequest = "Bad request";
inline constexpr std::string_view requestTooLarge = "Request too large";
inline constexpr std::string_view internalError = "Internal error";

} // namespace ServiceText
