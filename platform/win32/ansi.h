#pragma once
// Text crosses into the Windows-style calls in the "ANSI code page"; on Linux that is UTF-8,
// the codeset of every current locale.
#include "platform/text/text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace win32 {

std::string ToAnsi(std::u16string_view text);
qp::Text FromAnsi(std::string_view bytes);

// Fixed-width fields: exactly `width` bytes out (cut or zero-padded), exactly `width`
// characters back into `out` (cut or padded with U+0000).
void ToAnsiFixed(std::u16string_view text, char *out, std::size_t width);
void FromAnsiFixed(const char *bytes, std::size_t width, char16_t *out);

} // namespace win32
