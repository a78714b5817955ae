// Small helpers shared by the fuzz targets.
#ifndef QUELL_FUZZ_FUZZ_SUPPORT_H
#define QUELL_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// A property every input must keep; a breach aborts, which libFuzzer reports as a crash.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

// Splits the input at NUL bytes into at most `maxArguments` strings, after `program`, and
// gives them as a NULL-terminated argument vector over `storage`.
class ArgumentVector {
public:
    ArgumentVector(const char* program, const uint8_t* data, size_t size, size_t maxArguments) {
        words_.emplace_back(program);
        std::string word;
        for (size_t i = 0; i < size && words_.size() <= maxArguments; ++i) {
            if (data[i] == '\0') {
                words_.push_back(word);
                word.clear();
            } else {
                word.push_back(char(data[i]));
            }
        }
        if (!word.empty() && words_.size() <= maxArguments)
            words_.push_back(word);
        for (std::string& w : words_)
            pointers_.push_back(w.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return int(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

} // namespace fuzz

#endif
