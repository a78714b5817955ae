/* OSC address-pattern matching: a received address, taken as a pattern with '?', '*',
 * '[...]', '[!...]' and '{a,b}', against an address of our own.
 *
 * '?' and '*' never match '/'; '*' matches any run (also empty) within one part of the
 * address; '[...]' one character of a set, with ranges like 'a-z' and '!' first to invert;
 * '{a,b}' one of the listed strings. An unterminated '[' or '{' matches nothing. Both calls
 * allocate nothing and run in time polynomial in the lengths. Addresses matched against
 * are at most kMaxAddressLength characters (longer ones never match); patterns at most
 * kMaxPatternLength.
 */
#ifndef QUELL_API_OSC_PATTERN_H
#define QUELL_API_OSC_PATTERN_H

#include "RealtimeSafe.h"

namespace tarn::osc {

constexpr int kMaxAddressLength = 63;
constexpr int kMaxPatternLength = 1023;

/* The whole pattern matches the whole address. */
bool patternMatches(const char* pattern, const char* address) TARN_NONBLOCKING;
/* A leading part of the pattern matches the whole of `prefix`. */
bool patternMatchesPrefix(const char* pattern, const char* prefix) TARN_NONBLOCKING;

} // namespace tarn::osc

#endif
