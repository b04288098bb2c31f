#pragma once
// The result list as a screen reader sees it: a list of lines, each read as a phrase with the
// time of its echo.
namespace toolkit {

// Called by every list as it is made; the first call registers the list's interfaces.
void InstallLineViewAccessibility();

} // namespace toolkit
