// The Linux layer's own seams: the resolver and the ICMP socket factory.
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/resolver_linux.h"
#include "tests/support/sweep.h"

#include <cerrno>
#include <filesystem>
#include <netdb.h>
#include <system_error>

namespace sweep {

namespace {

using namespace win32;

// When its turn comes, a call fails without reaching the real resolver; otherwise the answer
// passes through unchanged.
class SweepResolver final : public HostResolver
{
public:
    SweepResolver(Sweep &s, HostResolver *real) : s_(s), real_(real) {}
    int LocalHostName(std::string &name) override
    {
        return s_.Fails("LocalHostName") ? EFAULT : real_->LocalHostName(name);
    }
    LookupResult LookupIPv4(const std::string &name) override
    {
        if (s_.Fails("LookupIPv4")) {
            LookupResult r;
            // EAI_AGAIN is the resolver's code for a temporary failure.
            r.gaiError = EAI_AGAIN;
            return r;
        }
        return real_->LookupIPv4(name);
    }
    LookupResult LookupIPv6(const std::string &name) override
    {
        if (s_.Fails("LookupIPv6")) {
            LookupResult r;
            r.gaiError = EAI_AGAIN;
            return r;
        }
        return real_->LookupIPv6(name);
    }

private:
    Sweep &s_;
    HostResolver *real_;
};

// Forwards to the system's sockets; a failed open says EMFILE, which has no fallback.
class SweepFactory final : public IcmpSocketFactory
{
public:
    SweepFactory(Sweep &s, IcmpSocketFactory *real) : s_(s), real_(real) {}
    int Open(IcmpSocketKind kind) override
    {
        // The kind is part of the name, so the record of calls tells the two sorts of socket
        // apart.
        if (s_.Fails(kind == IcmpSocketKind::Datagram ? "socket(datagram)" : "socket(raw)")) {
            errno = EMFILE;
            return -1;
        }
        return real_->Open(kind);
    }
    int Open6(IcmpSocketKind kind) override
    {
        if (s_.Fails(kind == IcmpSocketKind::Datagram ? "socket6(datagram)" : "socket6(raw)")) {
            errno = EMFILE;
            return -1;
        }
        return real_->Open6(kind);
    }

private:
    Sweep &s_;
    IcmpSocketFactory *real_;
};

} // namespace

// Both wrappers live on the heap behind `wrapped_`, so the addresses installed below stay valid
// until it is destroyed.
struct PlatformSeams::Wrapped {
    SweepResolver resolver;
    SweepFactory factory;
};

// What each install call returns for nullptr becomes the backend its wrapper forwards to. The
// wrappers are installed only once both are built.
PlatformSeams::PlatformSeams(Sweep &sweep)
    : wrapped_(new Wrapped{SweepResolver(sweep, InstallHostResolver(nullptr)),
                           SweepFactory(sweep, InstallIcmpSocketFactory(nullptr))})
{
    InstallHostResolver(&wrapped_->resolver);
    InstallIcmpSocketFactory(&wrapped_->factory);
}

// Uninstalls in the body, before `wrapped_` is destroyed, so that no installed pointer is left to
// a dead wrapper.
PlatformSeams::~PlatformSeams()
{
    InstallHostResolver(nullptr);
    InstallIcmpSocketFactory(nullptr);
}

// The count includes the descriptor that the listing itself holds open, so three open streams give
// 4; compare two counts rather than reading one alone.
std::optional<int> OpenDescriptors()
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++count;
    // A failed step also ends the loop, so the error is what tells a broken listing from a
    // finished one.
    if (error)
        return std::nullopt;
    return count;
}

} // namespace sweep
