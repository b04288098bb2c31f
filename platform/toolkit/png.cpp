// Our own PNG writer: small enough for the Windows program, which has no image library of its
// own to write one. Rows go unfiltered into one deflate block of the fixed Huffman codes, each
// match found through a hash of its first three bytes; a chart is mostly runs of one colour,
// which this takes down to a few bits a run.
#include "platform/toolkit/picture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace toolkit {

namespace {

std::uint32_t Crc32(const std::string &bytes, std::size_t from)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ std::uint8_t(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Big32(std::string &out, std::uint32_t v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void Chunk(std::string &out, const char *type, const std::string &data)
{
    Big32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4).append(data);
    Big32(out, Crc32(out, start));
}

// Bits from the least significant of each byte first, as deflate packs them.
class Bits
{
public:
    explicit Bits(std::string &out) : out_(out) {}
    void Put(std::uint32_t value, int count)
    {
        buffer_ |= std::uint64_t(value) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_ += char(buffer_ & 0xFF);
            buffer_ >>= 8;
            filled_ -= 8;
        }
    }
    // A Huffman code, sent from its most significant bit.
    void Code(std::uint32_t code, int length)
    {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        Put(reversed, length);
    }
    void Flush()
    {
        if (filled_ > 0)
            Put(0, 8 - filled_);
    }

private:
    std::string &out_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

void Literal(Bits &bits, int symbol)
{
    if (symbol < 144)
        bits.Code(0x30u + std::uint32_t(symbol), 8);
    else if (symbol < 256)
        bits.Code(0x190u + std::uint32_t(symbol - 144), 9);
    else if (symbol < 280)
        bits.Code(std::uint32_t(symbol - 256), 7);
    else
        bits.Code(0xC0u + std::uint32_t(symbol - 280), 8);
}

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void Match(Bits &bits, int length, int distance)
{
    int l = 28;
    while (kLengthBase[l] > length)
        --l;
    Literal(bits, 257 + l);
    bits.Put(std::uint32_t(length - kLengthBase[l]), kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance)
        --d;
    bits.Code(std::uint32_t(d), 5);
    bits.Put(std::uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

// `data` as a zlib stream: one final block of the fixed codes.
std::string Deflate(const std::string &data)
{
    std::string out{char(0x78), char(0x01)};
    Bits bits(out);
    bits.Put(1, 1); // the last block
    bits.Put(1, 2); // the fixed codes
    constexpr int kWindow = 32768, kMaxLength = 258, kHashBits = 15;
    std::vector<int> last(std::size_t(1) << kHashBits, -1); // the latest place of each hash
    const auto hash = [&](std::size_t i) {
        const std::uint32_t v = std::uint32_t(std::uint8_t(data[i])) << 16 |
                                std::uint32_t(std::uint8_t(data[i + 1])) << 8 |
                                std::uint8_t(data[i + 2]);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    const std::size_t n = data.size();
    std::size_t i = 0;
    while (i < n) {
        int length = 0, distance = 0;
        if (i + 3 <= n) {
            const std::uint32_t h = hash(i);
            const int at = last[h];
            last[h] = int(i);
            if (at >= 0 && int(i) - at <= kWindow) {
                const std::size_t most = std::min<std::size_t>(kMaxLength, n - i);
                std::size_t k = 0;
                while (k < most && data[std::size_t(at) + k] == data[i + k])
                    ++k;
                if (k >= 3) {
                    length = int(k);
                    distance = int(i) - at;
                }
            }
        }
        if (length == 0) {
            Literal(bits, std::uint8_t(data[i]));
            ++i;
            continue;
        }
        Match(bits, length, distance);
        // The places inside the match are hashed too, so that the next run finds them.
        for (std::size_t k = i + 1; k < i + std::size_t(length) && k + 3 <= n; ++k)
            last[hash(k)] = int(k);
        i += std::size_t(length);
    }
    Literal(bits, 256);
    bits.Flush();
    std::uint32_t a = 1, b = 0;
    for (char c : data) {
        a = (a + std::uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    Big32(out, b << 16 | a);
    return out;
}

} // namespace

std::string WritePng(const Bitmap &picture)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Big32(header, std::uint32_t(picture.width));
    Big32(header, std::uint32_t(picture.height));
    header += {char(8), char(2), char(0), char(0), char(0)}; // 8-bit RGB, deflate, no interlace
    Chunk(png, "IHDR", header);
    // Each row a byte of its filter (none), then its pixels' red, green and blue.
    const std::size_t stride = 1 + 3 * std::size_t(picture.width);
    std::string rows(std::size_t(picture.height) * stride, '\0');
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.At(x, y);
            char *at = &rows[std::size_t(y) * stride + 1 + 3 * std::size_t(x)];
            at[0] = char(p >> 16);
            at[1] = char(p >> 8);
            at[2] = char(p);
        }
    Chunk(png, "IDAT", Deflate(rows));
    Chunk(png, "IEND", {});
    return png;
}

} // namespace toolkit
