#pragma once

// The page the note's feedback button opens in the browser.

#include <string>
#include <string_view>

// The query carries id and account; both are shown back, escaped.
std::string buildFeedbackPage(std::string_view query);
