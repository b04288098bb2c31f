// The pictures: the resources' JPEGs read through OLE, which is found on the first picture,
// into the bitmaps their controls show.
#include "platform/toolkit/winapi/backend.h"

#include <algorithm>
#include <ocidl.h>
#include <olectl.h>
#include <utility>

#include "platform/win32/late_windows.h"

namespace toolkit::winapi {
namespace {

// OLE's libraries are found on the first picture: the program starts without them.
struct Ole {
    decltype(&::OleInitialize) initialize = nullptr;
    decltype(&::OleUninitialize) uninitialize = nullptr;
    decltype(&::CreateStreamOnHGlobal) stream = nullptr;
    decltype(&::OleLoadPicture) loadPicture = nullptr;
    bool started = false;
};

Ole &TheOle()
{
    static Ole ole;
    return ole;
}

// The picture in the RCDATA resource `name`, as a bitmap the form frees.
HBITMAP LoadPicture(const std::wstring &name)
{
    if (!StartOle())
        return nullptr;
    const Ole &ole = TheOle();
    HRSRC found = FindResourceW(Instance(), name.c_str(), MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (!found)
        return nullptr;
    const DWORD size = SizeofResource(Instance(), found);
    const void *bytes = LockResource(LoadResource(Instance(), found));
    if (!bytes || size == 0)
        return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy)
        return nullptr;
    std::copy_n(static_cast<const char *>(bytes), size, static_cast<char *>(GlobalLock(copy)));
    GlobalUnlock(copy);
    IStream *stream = nullptr;
    if (FAILED(ole.stream(copy, TRUE, &stream))) {
        GlobalFree(copy);
        return nullptr;
    }
    IPicture *picture = nullptr;
    HRESULT read = ole.loadPicture(stream, LONG(size), FALSE, IID_IPicture,
                                   reinterpret_cast<void **>(&picture));
    stream->Release();
    if (FAILED(read) || !picture)
        return nullptr;
    OLE_HANDLE handle = 0;
    HBITMAP bitmap = nullptr;
    // A copy of its own: the picture's bitmap goes with the picture.
    if (SUCCEEDED(picture->get_Handle(&handle)))
        bitmap = static_cast<HBITMAP>(CopyImage(reinterpret_cast<HANDLE>(UINT_PTR(handle)),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    picture->Release();
    return bitmap;
}

// `bitmap` made `width` x `height` by averaging its pixels (never larger: a rendering is only
// ever made smaller); nullptr when it could not be.
HBITMAP Reduced(HBITMAP bitmap, int width, int height)
{
    BITMAP described{};
    if (!GetObjectW(bitmap, sizeof described, &described))
        return nullptr;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height; // top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP reduced = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!reduced)
        return nullptr;
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ wasFrom = SelectObject(from, bitmap), wasTo = SelectObject(to, reduced);
    SetStretchBltMode(to, HALFTONE);
    SetBrushOrgEx(to, 0, 0, nullptr);
    const BOOL drawn = StretchBlt(to, 0, 0, width, height, from, 0, 0, described.bmWidth,
                                  described.bmHeight, SRCCOPY);
    SelectObject(from, wasFrom);
    SelectObject(to, wasTo);
    DeleteDC(from);
    DeleteDC(to);
    if (!drawn) {
        DeleteObject(reduced);
        return nullptr;
    }
    return reduced;
}

// The resource of `name`'s rendering at twice the size ("BANNER_JPG": "BANNER_2X_JPG").
std::wstring Larger(const std::wstring &name)
{
    const std::size_t dot = name.rfind(L'_');
    return dot == std::wstring::npos ? name + L"_2X"
                                     : name.substr(0, dot) + L"_2X" + name.substr(dot);
}

// The picture `name` for a control of `width` x `height` pixels: the smallest rendering at
// least that large, reduced to that size where it is larger; where none is, the largest at its
// own size. Never a picture stretched larger than it was drawn.
HBITMAP PictureFor(const std::wstring &name, int width, int height)
{
    HBITMAP bitmap = LoadPicture(name);
    if (!bitmap)
        return nullptr;
    auto fits = [&](HBITMAP b) {
        BITMAP d{};
        GetObjectW(b, sizeof d, &d);
        return d.bmWidth >= width && d.bmHeight >= height;
    };
    if (!fits(bitmap)) {
        if (HBITMAP larger = LoadPicture(Larger(name))) {
            DeleteObject(bitmap);
            bitmap = larger;
        }
        if (!fits(bitmap))
            return bitmap;
    }
    BITMAP d{};
    GetObjectW(bitmap, sizeof d, &d);
    if (d.bmWidth == width && d.bmHeight == height)
        return bitmap;
    HBITMAP reduced = Reduced(bitmap, width, height);
    if (!reduced)
        return bitmap;
    DeleteObject(bitmap);
    return reduced;
}

} // namespace

bool StartOle()
{
    Ole &ole = TheOle();
    if (ole.started)
        return true;
    if (!ole.initialize) {
        ole.initialize = win32::LateBound<HRESULT WINAPI(LPVOID)>("ole32.dll", "OleInitialize");
        ole.uninitialize = win32::LateBound<void WINAPI()>("ole32.dll", "OleUninitialize");
        ole.stream = win32::LateBound<HRESULT WINAPI(HGLOBAL, BOOL, LPSTREAM *)>(
            "ole32.dll", "CreateStreamOnHGlobal");
        ole.loadPicture = win32::LateBound<HRESULT WINAPI(LPSTREAM, LONG, BOOL, REFIID, LPVOID *)>(
            "oleaut32.dll", "OleLoadPicture");
    }
    if (!ole.initialize || !ole.uninitialize || !ole.stream || !ole.loadPicture)
        return false;
    // S_FALSE too: the thread had it already, and still owes one end for it.
    ole.started = SUCCEEDED(ole.initialize(nullptr));
    return ole.started;
}

void EndOle()
{
    Ole &ole = TheOle();
    if (ole.started)
        ole.uninitialize();
    ole.started = false;
}

void ReadPictures(FormCore &core)
{
    for (auto &[control, name] : std::exchange(core.pictures, {})) {
        if (!core.controls.count(control))
            continue; // gone before its picture came
        // The size the control was laid out at, in the form's DPI.
        RECT at{};
        GetWindowRect(control, &at);
        HBITMAP bitmap = PictureFor(name, int(at.right - at.left), int(at.bottom - at.top));
        if (!bitmap)
            continue;
        core.owned.push_back(bitmap);
        // A bitmap static takes the size of its bitmap, from its top left.
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
        InvalidateRect(control, nullptr, TRUE);
    }
}

} // namespace toolkit::winapi
