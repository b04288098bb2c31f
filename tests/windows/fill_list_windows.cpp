// Fills the result list of a running program from outside, as another program could: lines
// that all differ, until the list is SHORT lines short of its most (32767). For a look at a
// full list under Wine (scripts/wine-run.sh --fill-list).
//   fill_list_windows.exe [SHORT]
//   fill_list_windows.exe redraw    (the whole list drawn again)
#include <cstdio>
#include <cstdlib>
#include <string>

// Last, as everywhere.
#include <windows.h>

int main(int argc, char **argv)
{
    const int shortBy = argc > 1 ? std::atoi(argv[1]) : 2;
    HWND form = nullptr;
    for (int i = 0; i < 100 && !form; ++i, Sleep(100))
        form = FindWindowW(nullptr, L"Ping - Quintarel");
    HWND list = form ? FindWindowExW(form, nullptr, L"LISTBOX", nullptr) : nullptr;
    if (!list) {
        std::fprintf(stderr, "fill_list_windows: no program's list on this desktop\n");
        return 1;
    }
    // From another process, the W messages: their text crosses as UTF-16.
    if (argc > 1 && std::string(argv[1]) == "redraw") { // to compare with a full repaint
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return 0;
    }
    // The count read each time: the program's ticks add lines meanwhile. Not drawn line by
    // line, which takes minutes under Wine.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (LRESULT count; (count = SendMessageW(list, LB_GETCOUNT, 0, 0)) < 32767 - shortBy;) {
        const std::wstring line = L"Line " + std::to_wstring(count) + L" filled from outside";
        if (SendMessageW(list, LB_ADDSTRING, 0, LPARAM(line.c_str())) < 0)
            break;
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    std::printf("fill_list_windows: %ld lines\n", long(SendMessageW(list, LB_GETCOUNT, 0, 0)));
    return 0;
}
