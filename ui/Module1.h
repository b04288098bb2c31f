#pragma once
// Hands a document, folder, program or address to the desktop shell.
#include <QString>
#include <cstdint>
#include <optional>

namespace Module1 {

// Parameters and directory: std::nullopt is "not given". What the shell answers is not looked at.
void ShellOpenDocument(const QString &operation, const QString &document,
                       const std::optional<QString> &parameters,
                       const std::optional<QString> &directory, std::int32_t showCommand);

} // namespace Module1
