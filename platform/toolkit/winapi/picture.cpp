// A picture handed on over Win32: written by our own PNG writer, and put on the clipboard as a
// device-independent bitmap (CF_DIB), which every program that pastes a picture takes, and as
// the registered "PNG" format that newer ones prefer.
#include "platform/toolkit/picture.h"

#include "platform/toolkit/winapi/backend.h"

#include <cstring>

namespace toolkit {

namespace {

// `bytes` in a block of the clipboard's own, under `format`; the clipboard owns it once given.
bool Give(UINT format, const void *bytes, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return false;
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    if (SetClipboardData(format, block))
        return true;
    GlobalFree(block);
    return false;
}

class WinClipboard final : public ClipboardService
{
public:
    bool PutPicture(const Form &owner, const Bitmap &picture) override
    {
        // A bottom-up 24-bit DIB, its rows padded to whole words.
        const std::size_t stride = (std::size_t(picture.width) * 3 + 3) & ~std::size_t(3);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = picture.width;
        header.biHeight = picture.height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        header.biSizeImage = DWORD(stride * std::size_t(picture.height));
        std::string dib(sizeof header + header.biSizeImage, '\0');
        std::memcpy(dib.data(), &header, sizeof header);
        for (int y = 0; y < picture.height; ++y) {
            char *row = dib.data() + sizeof header + std::size_t(picture.height - 1 - y) * stride;
            for (int x = 0; x < picture.width; ++x) {
                const std::uint32_t p = picture.At(x, y);
                row[3 * x] = char(p & 0xFF);
                row[3 * x + 1] = char((p >> 8) & 0xFF);
                row[3 * x + 2] = char((p >> 16) & 0xFF);
            }
        }
        const std::string png = WritePng(picture);
        if (!OpenClipboard(static_cast<HWND>(owner.Native())))
            return false;
        EmptyClipboard();
        const bool given = Give(CF_DIB, dib.data(), dib.size());
        if (const UINT format = RegisterClipboardFormatW(L"PNG"))
            Give(format, png.data(), png.size());
        CloseClipboard();
        return given;
    }
};

} // namespace

std::string EncodePng(const Bitmap &picture)
{
    return WritePng(picture);
}

ClipboardService &SystemClipboard()
{
    static WinClipboard real;
    return real;
}

} // namespace toolkit
