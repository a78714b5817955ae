/*
 * Appends JSON strings and numbers to a growing message, and finds one field in a received object
 * by text search, without building a parse tree.
 */
#include "PageJson.h"

#include <cmath>
#include <cstdio>

namespace tarn {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast below matters where char is signed: UTF-8 bytes from 0x80 up would be
            // negative and be taken for control characters.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendJsonNumber(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    out += text;
}

bool jsonField(const std::string& text, const char* key, std::string& value) {
    // The colon must follow the key's closing quote directly, and so must the value follow the
    // colon.
    std::string pattern = std::string("\"") + key + "\":";
    size_t at = text.find(pattern);
    if (at == std::string::npos)
        return false;
    at += pattern.size();
    if (at < text.size() && text[at] == '"') {
        size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            return false;
        value = text.substr(at + 1, end - at - 1);
        return true;
    }
    // An unquoted value runs to the next comma, brace or end of text: key "a" in {"a":1.5,"b":2}
    // gives 1.5.
    size_t end = text.find_first_of(",}", at);
    value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return !value.empty();
}

} // namespace tarn
