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
        HBITMAP bitmap = LoadPicture(name);
        if (!bitmap)
            continue;
        core.owned.push_back(bitmap);
        // A bitmap static takes the size of its bitmap, from its top left.
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
        InvalidateRect(control, nullptr, TRUE);
    }
}

} // namespace toolkit::winapi
