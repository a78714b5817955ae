// The file logger's format splitting and line forming. The input is a format (up to the
// first NUL) and the values to log (4 bytes each). The split is checked against a count
// of conversions made here, independently of the logger; then one text-mode logger forms
// its lines from the values, as its writer pass does, into /dev/null.
#include "FloatFormat.h"
#include "FuzzSupport.h"
#include "WriteFile.h"

#include <cctype>
#include <cstring>

namespace {

// Conversions in `text` ("%%" is literal), and whether every one is a plain float one:
// flags, width, precision, then one of fFeEgGaA.
int floatConversions(const std::string& text, bool& allFloat) {
    int count = 0;
    allFloat = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        ++count;
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0", text[j]))
            ++j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        if (j < text.size() && text[j] == '.')
            for (++j; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]));)
                ++j;
        if (j >= text.size() || !std::strchr("fFeEgGaA", text[j]))
            allFloat = false;
        i = j < text.size() ? j : text.size();
    }
    return count;
}

// A width or precision of many digits makes each printf take seconds; the limit on them
// is not what this target looks for.
bool hasLongNumber(const std::string& text) {
    int run = 0;
    for (char c : text) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run > 4)
            return true;
    }
    return false;
}

WriteFile& logger() {
    static WriteFile* instance = [] {
        auto* w = new WriteFile;
        w->init("/dev/null");
        w->setFileType(writeFileText);
        // Without its writer task, `log` schedules nothing and this target runs the
        // writer's pass itself, on its own thread.
        Tarn_deleteAllAuxiliaryTasks();
        return w;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    std::string format(reinterpret_cast<const char*>(data), nul ? size_t(nul - data) : size);
    if (hasLongNumber(format))
        return 0;
    size_t valueBytes = nul ? size - size_t(nul - data) - 1 : 0;
    std::vector<float> values(valueBytes / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), nul + 1, values.size() * sizeof(float));

    std::vector<std::string> tokens;
    bool accepted = splitFloatFormat(format.c_str(), tokens);
    bool allFloat = false;
    int conversions = floatConversions(format, allFloat);
    fuzz::require(accepted == allFloat, "accepted exactly when every conversion is a float one");
    if (!accepted) {
        fuzz::require(tokens.empty(), "a refused format leaves no token");
    } else {
        fuzz::require(int(tokens.size()) == (conversions > 0 ? conversions : 0),
                      "one token per conversion");
        std::string joined;
        for (const std::string& token : tokens) {
            bool tokenFloat = false;
            fuzz::require(floatConversions(token, tokenFloat) == 1 && tokenFloat,
                          "each token holds one float conversion");
            joined += token;
        }
        fuzz::require(tokens.empty() || joined == format, "the tokens make up the format");
    }

    WriteFile& w = logger();
    w.setFormat(format.c_str());
    w.log(values.data(), int(values.size()));
    w.writeOutput(false);
    return 0;
}
