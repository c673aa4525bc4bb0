// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "http_reply.h"

namespace dirir::collect::web {

void SendJson(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    // Texts from terminals and the system are not always valid UTF-8: a bad
    // byte becomes U+FFFD instead of failing the answer.
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                         "application/json; charset=utf-8");
}

void SendError(httplib::Response& response, int status, const std::string& sentence) {
    SendJson(response, status, Json{{"error", sentence}});
}

bool QueryNumber(const httplib::Request& request, httplib::Response& response,
                 const std::string& name, int64_t low, int64_t high, int64_t fallback,
                 int64_t& value) {
    // Only a missing parameter takes the fallback, which is not held against low and high. One
    // that is present but empty is malformed and gets the 400.
    if (!request.has_param(name.c_str())) {
        value = fallback;
        return true;
    }
    const std::string text = request.get_param_value(name.c_str());
    // The digit check also refuses signs, spaces and decimal points, so "-5" fails before the
    // range is looked at.
    bool ok = !text.empty() && text.size() <= 19 &&
              text.find_first_not_of("0123456789") == std::string::npos;
    if (ok) {
        // An out-of-range number has already been stored in value when false is returned, so
        // callers should use value only after true.
        value = std::stoll(text);
        ok = value >= low && value <= high;
    }
    if (!ok)
        SendError(response, 400,
                  "the parameter " + name + " wants a whole number from " + std::to_string(low) +
                      " to " + std::to_string(high));
    return ok;
}

bool ParseId(const std::string& text, int64_t& id) {
    // Eighteen digits reach at most 999999999999999999, which fits int64_t, so std::stoll cannot
    // overflow here. Leading zeros are accepted: "007" gives 7.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    id = std::stoll(text);
    // Zero is refused only after id has been written, so id means something only when the result
    // is true.
    return id >= 1;
}

bool ValidLineName(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") == std::string::npos;
}

}  // namespace dirir::collect::web
