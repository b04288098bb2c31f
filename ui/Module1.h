#pragma once
// Hands a document, folder, program or address to the desktop shell; names the application.
#include "platform/text/text.h"

#include <cstdint>
#include <optional>

namespace Module1 {

// The application's title, which every message box carries.
inline constexpr char16_t kApplicationTitle[] = u"Ping";

// Parameters and directory: std::nullopt is "not given". What the shell answers is not looked at.
void ShellOpenDocument(const qp::Text &operation, const qp::Text &document,
                       const std::optional<qp::Text> &parameters,
                       const std::optional<qp::Text> &directory, std::int32_t showCommand);

} // namespace Module1
