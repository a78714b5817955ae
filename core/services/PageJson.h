/* The little JSON the served pages exchange: values written into a message as it is built,
 * and one field read from a flat object a page sends. */
#ifndef QUELL_CORE_SERVICES_PAGE_JSON_H
#define QUELL_CORE_SERVICES_PAGE_JSON_H

#include <string>

namespace tarn {

/* `text` as a JSON string: quotes and backslashes escaped, control characters as \u00XX. */
void appendJsonString(std::string& out, const std::string& text);
/* A number as "%.6g" writes it; null when it is not finite, which JSON cannot carry. */
void appendJsonNumber(std::string& out, float value);
/* "[e0,e1,...]", `element(i)` appending element i; none when `count` is not positive. */
template <class Element> void appendJsonArray(std::string& out, int count, Element element) {
    out += '[';
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        element(i);
    }
    out += ']';
}
/* The text after "key": in a flat JSON object, as a string (unquoted) or a number; false
 * when the key is not there, its string is unterminated or its number empty. */
bool jsonField(const std::string& text, const char* key, std::string& value);

} // namespace tarn

#endif
