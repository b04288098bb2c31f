/*
 * Png walks the chunks of a file held in memory, checks each CRC as it goes and joins the IDAT
 * bodies into one stream. Inflater turns that stream into filtered rows, and Png undoes the
 * filters row by row to get the pixels. Faults are reported as text in the result, and the first
 * one ends the reading. Inflater's methods share one byte and bit position and move it forward
 * together, so their calls must come in the order of the stream's fields.
 */
#pragma once
// A PNG file read back the long way, for the suites that check the pictures the program
// writes: its signature, every chunk's CRC, the header, the zlib stream (stored, fixed and
// dynamic Huffman blocks, and its Adler-32) and the rows' five filters, into a picture.
// Written from the file format's own description, apart from any writer, so that a writer's
// fault shows as a difference here. 8-bit RGB and RGBA only, without interlace.
#include "platform/toolkit/toolkit.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pngread {

// Look at `error` before the rest: after a fault the other fields keep what had been read by then,
// so `chunks` may be partial and `picture` empty or short of rows.
struct Read {
    toolkit::Bitmap picture;
    int bitDepth = 0, colourType = 0;
    std::vector<std::string> chunks; // their types, in order
    std::string error;               // empty when the whole file was read
};

namespace detail {

// CRC-32 bit by bit, without a table. The mask `0u - (c & 1u)` is all ones when the low bit is set
// and 0 otherwise, so the polynomial is applied without a branch. The caller keeps the range
// inside `bytes`.
inline std::uint32_t Crc(const std::string &bytes, std::size_t from, std::size_t count)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < from + count; ++i) {
        c ^= std::uint8_t(bytes[i]);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Highest byte first: 00 00 01 02 gives 258. Without the casts a signed char of 0x80 or more would
// spread its sign over the higher bits. The caller checks that four bytes are there.
inline std::uint32_t Big(const std::string &b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}

class Inflater
{
public:
    // Only a reference is kept, so the input must outlive the Inflater.
    explicit Inflater(const std::string &in) : in_(in) {}

    // The stream's data, or none with `error` said.
    std::optional<std::string> Run(std::string &error)
    {
        // Six bytes are the two of the header and the four of the Adler-32. The header read as one
        // big-endian number must divide by 31: 78 9C is 30876, which is 31 * 996.
        if (in_.size() < 6 || (std::uint8_t(in_[0]) & 0x0F) != 8 ||
            ((std::uint8_t(in_[0]) << 8) | std::uint8_t(in_[1])) % 31 != 0)
            return Fail(error, "not a zlib header");
        at_ = 2;
        std::string out;
        for (bool last = false; !last;) {
            last = Bits(1);
            const int type = int(Bits(2));
            if (type == 0) {
                if (bitAt_) // to the next byte
                    ++at_, bitAt_ = 0;
                if (at_ + 4 > in_.size())
                    return Fail(error, "stored block cut short");
                const unsigned len = std::uint8_t(in_[at_]) | std::uint8_t(in_[at_ + 1]) << 8;
                const unsigned nlen = std::uint8_t(in_[at_ + 2]) | std::uint8_t(in_[at_ + 3]) << 8;
                // The second length is the first with its bits inverted: 5 goes with 0xFFFA. The
                // bounds check must come before the append, which would otherwise take fewer bytes
                // without complaint.
                if ((len ^ 0xFFFFu) != nlen || at_ + 4 + len > in_.size())
                    return Fail(error, "stored block's length");
                out.append(in_, at_ + 4, len);
                at_ += 4 + len;
            } else if (type == 1) {
                std::vector<int> lengths(288), distances(30, 5);
                for (int i = 0; i < 288; ++i)
                    lengths[std::size_t(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
                if (!Codes(Table(lengths), Table(distances), out))
                    return Fail(error, "bad code in a fixed block");
            } else if (type == 2) {
                // The three counts lie in the stream in this order, so the declarators must keep
                // it.
                const int nlit = int(Bits(5)) + 257, ndist = int(Bits(5)) + 1,
                          ncode = int(Bits(4)) + 4;
                static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
                // Lengths the stream leaves out stay 0, which means that the symbol has no code.
                std::vector<int> codeLengths(19, 0);
                for (int i = 0; i < ncode; ++i)
                    codeLengths[std::size_t(kOrder[i])] = int(Bits(3));
                const Huffman lencode = Table(codeLengths);
                std::vector<int> lengths;
                // Literal and distance lengths form one run, so a repeat may cross from the first
                // set into the second; they are split only afterwards.
                while (int(lengths.size()) < nlit + ndist) {
                    const int symbol = Decode(lencode);
                    if (symbol < 0)
                        return Fail(error, "bad code length code");
                    if (symbol < 16) {
                        lengths.push_back(symbol);
                        continue;
                    }
                    int repeat = 0, value = 0;
                    if (symbol == 16) {
                        if (lengths.empty())
                            return Fail(error, "repeat with nothing before it");
                        value = lengths.back();
                        repeat = 3 + int(Bits(2));
                    } else if (symbol == 17) {
                        // Symbols 17 and 18 repeat zeros: `value` stays 0, and only the count
                        // differs, 3 to 10 here and 11 to 138 below.
                        repeat = 3 + int(Bits(3));
                    } else {
                        repeat = 11 + int(Bits(7));
                    }
                    lengths.insert(lengths.end(), std::size_t(repeat), value);
                }
                // The last repeat can go past the wanted count, which ends the loop just as an
                // exact fit does.
                if (int(lengths.size()) != nlit + ndist)
                    return Fail(error, "code lengths overrun");
                const std::vector<int> lit(lengths.begin(), lengths.begin() + nlit),
                    dist(lengths.begin() + nlit, lengths.end());
                if (!Codes(Table(lit), Table(dist), out))
                    return Fail(error, "bad code in a dynamic block");
            } else {
                return Fail(error, "reserved block type");
            }
            if (at_ > in_.size())
                return Fail(error, "stream cut short");
        }
        // The checksum starts on a whole byte, so the unused bits of the last block's final byte
        // are skipped.
        if (bitAt_)
            ++at_, bitAt_ = 0;
        if (at_ + 4 > in_.size())
            return Fail(error, "no Adler-32");
        // For the single byte 97 both sums end at 98, so the stored value must be 0x00620062. It
        // is big-endian, unlike the lengths of a stored block.
        std::uint32_t a = 1, b = 0;
        for (char c : out) {
            a = (a + std::uint8_t(c)) % 65521;
            b = (b + a) % 65521;
        }
        if (Big(in_, at_) != (b << 16 | a))
            return Fail(error, "Adler-32 differs");
        return out;
    }

private:
    // `counts[l]` is the number of codes of l bits; `symbols` lists the coded symbols by length,
    // then by value. Canonical codes follow from these two alone, so no code is stored.
    struct Huffman {
        std::vector<int> counts, symbols;
    };
    static std::optional<std::string> Fail(std::string &error, const char *why)
    {
        error = why;
        return std::nullopt;
    }
    // Takes bits from the low end of each byte, the first becoming the lowest of the result. From
    // a first byte of 0x05, Bits(1) gives 1 (last block) and Bits(2) then gives 2 (dynamic).
    std::uint32_t Bits(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at_ >= in_.size()) {
                at_ = in_.size() + 1; // past the end: told by the caller
                return 0;
            }
            v |= std::uint32_t((std::uint8_t(in_[at_]) >> bitAt_) & 1u) << i;
            if (++bitAt_ == 8)
                bitAt_ = 0, ++at_;
        }
        return v;
    }
    // Lengths must be 0 to 15. `offsets` holds where each length's symbols start: for lengths {2,
    // 1, 3, 3} they start at 0, 1 and 2, and `symbols` becomes {1, 0, 2, 3}.
    static Huffman Table(const std::vector<int> &lengths)
    {
        Huffman h{std::vector<int>(16, 0), {}};
        for (int l : lengths)
            ++h.counts[std::size_t(l)];
        h.counts[0] = 0;
        std::vector<int> offsets(16, 0);
        for (int l = 1; l < 15; ++l)
            offsets[std::size_t(l + 1)] = offsets[std::size_t(l)] + h.counts[std::size_t(l)];
        h.symbols.assign(lengths.size(), 0);
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s])
                h.symbols[std::size_t(offsets[std::size_t(lengths[s])]++)] = int(s);
        return h;
    }
    // Adds one bit at a time, highest first, and compares with `first`, the lowest code of that
    // length. With the lengths {2, 1, 3, 3} and the bits 1, 0: at one bit, code 1 is past the
    // single code 0; at two bits, `first` is 2 and `index` 1, so code 2 gives symbols[1], symbol
    // 0.
    int Decode(const Huffman &h)
    {
        int code = 0, first = 0, index = 0;
        for (int l = 1; l < 16; ++l) {
            code |= int(Bits(1));
            const int count = h.counts[std::size_t(l)];
            if (code - count < first)
                return h.symbols[std::size_t(index + (code - first))];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
            if (at_ > in_.size())
                return -1;
        }
        return -1;
    }
    bool Codes(const Huffman &lit, const Huffman &dist, std::string &out)
    {
        static constexpr int kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr int kDistBase[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            const int symbol = Decode(lit);
            // The fixed table also gives codes to 286 and 287, which have no entry in the length
            // tables.
            if (symbol < 0 || symbol > 285)
                return false;
            if (symbol < 256) {
                out += char(symbol);
                continue;
            }
            if (symbol == 256)
                return true;
            // Symbol 266 has index 9: base 13 and one extra bit, so a length of 13 or 14. The
            // extra bits must be read before the distance code that follows them.
            const int l = symbol - 257;
            const int length = kLenBase[l] + int(Bits(kLenExtra[l]));
            const int d = Decode(dist);
            if (d < 0 || d > 29)
                return false;
            const std::size_t distance = std::size_t(kDistBase[d] + int(Bits(kDistExtra[d])));
            if (distance > out.size())
                return false;
            // Byte by byte, because the copy may overlap what it writes: a distance of 1 and a
            // length of 3 after "a" give "aaaa".
            for (int k = 0; k < length; ++k)
                out += out[out.size() - distance];
        }
    }

    const std::string &in_;
    // The next byte to read and, in `bitAt_`, how many of its bits are used, 0 to 7.
    std::size_t at_ = 0;
    int bitAt_ = 0;
};

} // namespace detail

inline Read Png(const std::string &file)
{
    Read r;
    using detail::Big;
    if (file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) {
        r.error = "no PNG signature";
        return r;
    }
    std::string data;
    int width = 0, height = 0;
    for (std::size_t at = 8; at < file.size();) {
        // Twelve bytes are a chunk without data: length, type and CRC, four each.
        if (at + 12 > file.size()) {
            r.error = "a chunk cut short";
            return r;
        }
        const std::uint32_t length = Big(file, at);
        if (at + 12 + length > file.size()) {
            r.error = "a chunk's length runs past the end";
            return r;
        }
        const std::string type = file.substr(at + 4, 4);
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4`.
        if (detail::Crc(file, at + 4, 4 + length) != Big(file, at + 8 + length)) {
            r.error = "CRC of " + type + " differs";
            return r;
        }
        r.chunks.push_back(type);
        const std::string body = file.substr(at + 8, length);
        if (type == "IHDR") {
            // Checked first, since the fields below are read at fixed places in the body.
            if (length != 13) {
                r.error = "IHDR's length";
                return r;
            }
            width = int(Big(body, 0));
            height = int(Big(body, 4));
            r.bitDepth = std::uint8_t(body[8]);
            r.colourType = std::uint8_t(body[9]);
            if (body[10] != 0 || body[11] != 0 || body[12] != 0) {
                r.error = "compression, filter or interlace method";
                return r;
            }
        } else if (type == "IDAT") {
            // The chunks cut one zlib stream at arbitrary places, so it is inflated only once they
            // are joined.
            data += body;
        }
        at += 12 + length;
    }
    if (r.chunks.empty() || r.chunks.front() != "IHDR" || r.chunks.back() != "IEND") {
        r.error = "IHDR first and IEND last";
        return r;
    }
    if (r.bitDepth != 8 || (r.colourType != 2 && r.colourType != 6)) {
        r.error = "not 8-bit RGB or RGBA";
        return r;
    }
    detail::Inflater inflater(data);
    const std::optional<std::string> raw = inflater.Run(r.error);
    if (!raw)
        return r;
    const std::size_t channels = r.colourType == 2 ? 3 : 4;
    const std::size_t stride = std::size_t(width) * channels;
    // Each row has a filter byte before its pixels: 2 by 2 in RGB needs 2 * (6 + 1) = 14 bytes.
    // The loops below index `raw` unchecked and rely on this.
    if (raw->size() != std::size_t(height) * (stride + 1)) {
        r.error = "the image data's size";
        return r;
    }
    // The row above the first counts as zeros.
    std::vector<std::uint8_t> previous(stride, 0), row(stride);
    r.picture = {width, height, {}};
    for (int y = 0; y < height; ++y) {
        const std::size_t start = std::size_t(y) * (stride + 1);
        const int filter = std::uint8_t((*raw)[start]);
        for (std::size_t i = 0; i < stride; ++i) {
            const int x = std::uint8_t((*raw)[start + 1 + i]);
            // `a` is the same channel one pixel to the left, `b` the one above and `c` the one
            // above left. All are restored bytes, not filtered ones.
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= channels ? previous[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                // Takes the neighbour nearest to a + b - c, with ties going to `a`, then `b`. For
                // a = 10, b = 20, c = 15 the estimate is 15, so `c` is taken.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: r.error = "unknown filter"; return r;
            }
            // The sum wraps modulo 256: 200 + 100 gives 44.
            row[i] = std::uint8_t(x + predicted);
        }
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = &row[std::size_t(x) * channels];
            // Pixels are 0xRRGGBB; the alpha of an RGBA file is unfiltered with the rest but not
            // kept.
            r.picture.pixels.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
        previous = row;
    }
    return r;
}

} // namespace pngread
