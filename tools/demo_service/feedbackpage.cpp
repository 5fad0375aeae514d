/*
 * Builds a small HTML page that echoes the id and account fields of a query string. Each field is
 * escaped with escapeMarkup, so client text cannot add markup, and an absent field shows as empty.
 */
#include "tools/demo_service/feedbackpage.h"

#include "tools/demo_service/formfields.h"
#include "tools/demo_service/markup.h"
#include "tools/demo_service/servicetexts.h"

std::string buildFeedbackPage(std::string_view query)
{
    const FormFields fields = parseFormFields(query);
    const std::string id = fieldValue(fields, "id").value_or(std::string());
    const std::string account = fieldValue(fields, "account").value_or(std::string());
    // Used twice, for the title element and for the heading.
    const std::string title(ServiceText::feedbackTitle);

    std::string page = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><meta charset=\"utf-8\"><title>";
    page += title + "</title></head>\n<body>\n<h1>" + title + "</h1>\n";
    page += "<p>" + std::string(ServiceText::feedbackBlogLabel) + escapeMarkup(id) + "</p>\n";
    page += "<p>" + std::string(ServiceText::feedbackAccountLabel) + escapeMarkup(account) + "</p>\n";
    page += "</body>\n</html>\n";
    return page;
}
