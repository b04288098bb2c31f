#pragma once
// What the fault sweep needs of the platform it runs on: the seams only that platform has,
// wrapped so that they fail in turn too, the count of open descriptors where the system shows
// it, and whether the real ICMP library can send at all.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// Counts the calls of every wrapper and fails the one whose turn it is.
struct Sweep {
    int failAt = 0; // 0: none
    int count = 0;
    std::vector<std::string> calls;
    std::string failed;

    bool Fails(const char *name)
    {
        calls.emplace_back(name);
        if (++count != failAt)
            return false;
        failed = name;
        return true;
    }
};

// Installs the platform's own seams, wrapped over its real backends, for as long as it lives.
class PlatformSeams
{
public:
    explicit PlatformSeams(Sweep &sweep);
    ~PlatformSeams();
    PlatformSeams(const PlatformSeams &) = delete;
    PlatformSeams &operator=(const PlatformSeams &) = delete;

    struct Wrapped;

private:
    std::unique_ptr<Wrapped> wrapped_;
};

// The process's open descriptors; nullopt where the system does not list them.
std::optional<int> OpenDescriptors();

} // namespace sweep
