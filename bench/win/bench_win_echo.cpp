// Real echoes to 127.0.0.1 through SendEcho, the network module's whole per-tick cycle, in the
// Windows build: sockets start-up, handle, send, receive, close, clean-up.
#include "bench/win/cycles.h"
#include "net/mdlPing.h"

int main(int argc, char **argv)
{
    return TimeCycles(argc, argv, "win_echo", [] {
        mdlPing::EchoReply reply{};
        mdlPing::SendEcho(u"127.0.0.1", reply);
        return reply.Status == 0;
    });
}
