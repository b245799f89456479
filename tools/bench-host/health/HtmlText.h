// Text put into the HTML report: device data, trace lines and file names are outside input, so
// every text is escaped, bytes that are not UTF-8 become U+FFFD and control characters other
// than tab and newline are shown as U+FFFD too.
#pragma once
#include <string>

namespace bench::health {

std::string HtmlText(const std::string& text);

}  // namespace bench::health
