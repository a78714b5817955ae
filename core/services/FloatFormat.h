/* Splits a printf format for floats into pieces that each format one value.
 *
 * The file logger formats each logged value with one piece of the user's format, so every
 * piece must hold exactly one floating-point conversion; anything else handed to printf
 * would read arguments that are not there.
 */
#ifndef QUELL_CORE_SERVICES_FLOAT_FORMAT_H
#define QUELL_CORE_SERVICES_FLOAT_FORMAT_H

#include <string>
#include <vector>

/* Cuts `format` before every conversion but the first, so that each token holds one
 * conversion and the text around it ("%%" is literal text and never cuts). A format
 * without a conversion gives no token. Returns false, leaving `tokens` empty, when any
 * conversion is not a floating-point one: %f %F %e %E %g %G %a %A, with the flags
 * "-+ #0", a decimal width and a decimal precision, and no length modifier. */
bool splitFloatFormat(const char* format, std::vector<std::string>& tokens);

#endif
