#include "mdlPing.h"
#include "mdlResolution.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString target = mdlResolution::ResolveHostAddress(u"localhost"_qs);
    mdlPing::EchoReply reply{};
    mdlPing::SendEcho(target, reply);
    std::printf("Reply from %s\t%d ms\t%s\n", qUtf8Printable(target), reply.RoundTripTime,
                qUtf8Printable(mdlPing::EchoStatusText(reply.Status)));
    return reply.Status == 0 ? 0 : 1;
}
