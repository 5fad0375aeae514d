#pragma once

// The service script: reads the form body of a post and writes the XML answer
// (an account check, the next blog, or an error element).

#include "tools/demo_service/demosite.h"

#include <string>
#include <string_view>

std::string answerServicePost(std::string_view formBody, const DemoSite &site);
