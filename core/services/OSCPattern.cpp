// OSC address-pattern matching by backtracking, with the failed (pattern, address)
// positions remembered so that patterns full of '*' cannot take exponential time.

#include "OSCPattern.h"

#include <cstdint>
#include <cstring>

namespace tarn::osc {
namespace {

// A position is a pair: p indexes the pattern, a the address. run checks it against earlier
// failures, and step handles one pattern element and calls run for the rest. A success returns
// straight up through the calls, so only failures need remembering. They hold for these two
// strings alone, hence one object per match.
class Matcher {
public:
    Matcher(const char* pattern, const char* address, bool prefix) TARN_NONBLOCKING
        : pattern_(pattern),
          address_(address),
          prefix_(prefix) {
        std::memset(failed_, 0, sizeof(failed_));
    }

    bool run(int p, int a) TARN_NONBLOCKING {
        // In prefix mode the address may end before the pattern does: pattern "/a/b" accepts the
        // prefix "/a/".
        if (prefix_ && address_[a] == '\0')
            return true;
        // Bit a of row p stands for one position, so a must stay below 64. No branch steps past
        // the address's terminator, so its length is the largest a.
        uint64_t bit = uint64_t{1} << a;
        if (failed_[p] & bit)
            return false;
        bool matched = step(p, a);
        if (!matched)
            failed_[p] |= bit;
        return matched;
    }

private:
    bool step(int p, int a) TARN_NONBLOCKING {
        char c = pattern_[p];
        char s = address_[a];
        switch (c) {
        case '\0':
            return s == '\0';
        case '?':
            return s != '\0' && s != '/' && run(p + 1, a + 1);
        case '*':
            for (int k = a;; ++k) {
                if (run(p + 1, k))
                    return true;
                if (address_[k] == '\0' || address_[k] == '/')
                    return false;
            }
        case '[':
            return s != '\0' && s != '/' && matchSet(p + 1, a);
        case '{':
            // Unlike '?' and '[', this needs no character at a, because an alternative may be
            // empty.
            return matchAlternatives(p + 1, a);
        default:
            return c == s && run(p + 1, a + 1);
        }
    }

    // p is just after '['.
    bool matchSet(int p, int a) TARN_NONBLOCKING {
        char s = address_[a];
        bool invert = pattern_[p] == '!';
        if (invert)
            ++p;
        bool inSet = false;
        int i = p;
        for (; pattern_[i] != '\0' && pattern_[i] != ']'; ++i) {
            char first = pattern_[i];
            // A '-' forms a range only between two characters; in "[a-]" it is a literal.
            if (pattern_[i + 1] == '-' && pattern_[i + 2] != ']' && pattern_[i + 2] != '\0') {
                char last = pattern_[i + 2];
                if ((first <= s && s <= last) || (last <= s && s <= first))
                    inSet = true;
                i += 2;
            } else if (first == s) {
                inSet = true;
            }
        }
        // An unterminated set fails the match instead of being read as literal text.
        if (pattern_[i] != ']')
            return false;
        return inSet != invert && run(i + 1, a + 1);
    }

    // p is just after '{'.
    bool matchAlternatives(int p, int a) TARN_NONBLOCKING {
        int close = p;
        while (pattern_[close] != '\0' && pattern_[close] != '}')
            ++close;
        if (pattern_[close] != '}')
            return false;
        int start = p;
        // Including close lets an empty last alternative be tried: for "{a,}" the second pass has
        // start == close and consumes nothing.
        while (start <= close) {
            int end = start;
            while (end < close && pattern_[end] != ',')
                ++end;
            if (matchLiteral(start, end, a, close + 1))
                return true;
            start = end + 1;
        }
        return false;
    }

    bool matchLiteral(int start, int end, int a, int next) TARN_NONBLOCKING {
        int k = a;
        for (int i = start; i < end; ++i, ++k) {
            // The address ended inside an alternative, which is a match only when it is a prefix.
            if (address_[k] == '\0')
                return prefix_;
            if (address_[k] != pattern_[i])
                return false;
        }
        return run(next, k);
    }

    const char* pattern_;
    const char* address_;
    bool prefix_;
    uint64_t failed_[kMaxPatternLength + 2];
};

bool matches(const char* pattern, const char* address, bool prefix) TARN_NONBLOCKING {
    if (!pattern || !address)
        return false;
    // Checked before a Matcher exists, since p indexes failed_ and a selects a bit in it.
    if (std::strlen(address) > static_cast<size_t>(kMaxAddressLength) ||
        std::strlen(pattern) > static_cast<size_t>(kMaxPatternLength))
        return false;
    Matcher matcher(pattern, address, prefix);
    return matcher.run(0, 0);
}

} // namespace

bool patternMatches(const char* pattern, const char* address) TARN_NONBLOCKING {
    return matches(pattern, address, false);
}

bool patternMatchesPrefix(const char* pattern, const char* prefix) TARN_NONBLOCKING {
    return matches(pattern, prefix, true);
}

} // namespace tarn::osc
