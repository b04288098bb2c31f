#pragma once
// Text crosses into the Windows-style calls in the "ANSI code page"; on Linux that is the
// codeset of the user's locale (UTF-8 almost everywhere).
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace win32 {

std::string ToAnsi(QStringView text);
QString FromAnsi(std::string_view bytes);

// Fixed-width fields: exactly `width` bytes out (cut or zero-padded), exactly `width`
// characters back (cut or padded with U+0000).
void ToAnsiFixed(QStringView text, char *out, std::size_t width);
QString FromAnsiFixed(const char *bytes, std::size_t width);

} // namespace win32
