// Splitting a float format into one-conversion tokens, and checking each conversion.

#include "FloatFormat.h"

#include <cctype>
#include <cstring>

namespace {
// Cuts a printf format at its conversions, then checks each piece by walking it again with a small
// parser for flags, width, precision and conversion letter. One bad piece rejects the whole
// format.
constexpr char kFlags[] = "-+ #0";
constexpr char kFloatConversions[] = "fFeEgGaA";

bool isLiteralPercent(const char* text) {
    return text[0] == '%' && text[1] == '%';
}

const char* skipDigits(const char* text) {
    while (std::isdigit(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// `conversion` points just past a lone '%'. Returns the end of the conversion, or null
// when it is not a floating-point one.
const char* floatConversionEnd(const char* conversion) {
    const char* p = conversion;
    // strchr also finds the terminating null, so the end of the text is tested first, here and
    // below.
    while (*p != '\0' && std::strchr(kFlags, *p))
        ++p;
    p = skipDigits(p);
    if (*p == '.')
        p = skipDigits(p + 1);
    // "%-08.3f" passes: flags "-0", width 8, precision 3, then f. "%5d" and "%lf" stop at a letter
    // outside the list and give null.
    if (*p == '\0' || !std::strchr(kFloatConversions, *p))
        return nullptr;
    return p + 1;
}

bool hasOneFloatConversion(const std::string& token) {
    int conversions = 0;
    for (const char* p = token.c_str(); *p != '\0';) {
        if (isLiteralPercent(p)) {
            p += 2;
        } else if (*p == '%') {
            p = floatConversionEnd(p + 1);
            if (!p || ++conversions > 1)
                return false;
        } else {
            ++p;
        }
    }
    return conversions == 1;
}
} // namespace

bool splitFloatFormat(const char* format, std::vector<std::string>& tokens) {
    tokens.clear();
    size_t tokenStart = 0;
    bool firstConversionSeen = false;
    for (size_t i = 0;; ++i) {
        if (isLiteralPercent(format + i)) {
            ++i;
            continue;
        }
        bool atEnd = format[i] == '\0';
        if (atEnd || format[i] == '%') {
            // With "a%f b%g c" the first '%' only sets the flag, the second cuts "a%f b", and the
            // end of the text cuts "%g c".
            if (firstConversionSeen) {
                tokens.emplace_back(format + tokenStart, i - tokenStart);
                tokenStart = i;
            }
            firstConversionSeen = true;
        }
        if (atEnd)
            break;
    }
    for (const std::string& token : tokens) {
        if (!hasOneFloatConversion(token)) {
            tokens.clear();
            return false;
        }
    }
    return true;
}
