#include "platform/win32/icmp_filter_linux.h"

#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <sys/socket.h>
#include <vector>

namespace win32::icmp {

bool AttachRawFilter(int fd, std::uint16_t identifier, bool narrow, std::uint16_t low,
                     std::uint16_t span, bool v6)
{
    using Code = std::vector<sock_filter>;
    Code code;
    std::vector<std::size_t> toAccept, toDrop; // jumps to patch: their false branch
    auto op = [&](std::uint16_t c, std::uint32_t k) { code.push_back(BPF_STMT(c, k)); };
    auto unless = [&](std::uint32_t k, std::vector<std::size_t> &to) {
        to.push_back(code.size());
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, 0, 0));
    };
    // The sequence in A, as a distance from `low`: drop it when beyond `span`.
    auto inWindow = [&] {
        op(BPF_ALU | BPF_SUB | BPF_K, low);
        op(BPF_ALU | BPF_AND | BPF_K, 0xFFFF);
        toDrop.push_back(code.size());
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, span, 0, 0));
    };
    if (v6)
        op(BPF_LDX | BPF_W | BPF_IMM, 0);
    else
        op(BPF_LDX | BPF_B | BPF_MSH, 0); // x: the IP header's length
    op(BPF_LD | BPF_B | BPF_IND, 0);      // the ICMP type
    const std::size_t isReply = code.size();
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                            v6 ? unsigned{ICMP6_ECHO_REPLY} : unsigned{ICMP_ECHOREPLY}, 0, 0));
    op(BPF_LD | BPF_H | BPF_IND, 4); // the reply's identifier
    unless(identifier, toDrop);
    if (narrow) {
        op(BPF_LD | BPF_H | BPF_IND, 6); // its sequence
        inWindow();
    }
    toAccept.push_back(code.size());
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
    const std::size_t error = code.size();
    if (narrow) {
        // x: past both IP headers, the error's own and the one of the request it quotes.
        if (v6) {
            op(BPF_LDX | BPF_W | BPF_IMM, 40);
        } else {
            op(BPF_LD | BPF_B | BPF_IND, 8);
            op(BPF_ALU | BPF_AND | BPF_K, 0x0F);
            op(BPF_ALU | BPF_LSH | BPF_K, 2);
            op(BPF_ALU | BPF_ADD | BPF_X, 0);
            op(BPF_MISC | BPF_TAX, 0);
        }
        op(BPF_LD | BPF_H | BPF_IND, 8 + 4); // the quoted request's identifier
        unless(identifier, toDrop);
        op(BPF_LD | BPF_H | BPF_IND, 8 + 6); // and sequence
        inWindow();
    }
    const std::size_t accept = code.size();
    op(BPF_RET | BPF_K, 0xFFFFFFFFu);
    const std::size_t drop = code.size();
    op(BPF_RET | BPF_K, 0);
    code[isReply].jf = std::uint8_t(error - isReply - 1);
    for (std::size_t at : toDrop) {
        if (BPF_OP(code[at].code) == BPF_JGT)
            code[at].jt = std::uint8_t(drop - at - 1);
        else
            code[at].jf = std::uint8_t(drop - at - 1);
    }
    for (std::size_t at : toAccept)
        code[at].k = std::uint32_t(accept - at - 1);
    sock_fprog program{std::uint16_t(code.size()), code.data()};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

} // namespace win32::icmp
