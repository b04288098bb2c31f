// The application: the message loop, the message box, and what the program says before any
// window opens.
#include "platform/toolkit/winapi/backend.h"

#include <string>

namespace toolkit {

using namespace winapi;

namespace {

class MessageBoxOnWin32 final : public MessageBoxService
{
public:
    void Show(const qp::Text &prompt, int style, const qp::Text &title) override
    {
        UINT type = MB_OK | (style == vbExclamation ? MB_ICONEXCLAMATION : 0);
        HWND owner = GetActiveWindow();
        MessageBoxW(owner, Wide(prompt), Wide(title), type | (owner ? 0 : MB_TASKMODAL));
    }
};

MessageBoxOnWin32 win32MessageBox;

} // namespace

void DoEvents()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam)); // for the loop that waits for it
            return;
        }
        PumpOne(m);
    }
}

struct Application::Impl {
};

Application::Application(int &, char **, const std::vector<Text> &)
    : impl_(std::make_unique<Impl>())
{
    InstallMessageBoxService(&win32MessageBox);
}

Application::~Application()
{
    InstallMessageBoxService(nullptr);
    EndOle();
}

int Application::Run(Form &form)
{
    form.Show();
    MSG m;
    for (;;) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0)
            return int(m.wParam);
        if (got < 0)
            return 1;
        PumpOne(m);
    }
}

extern const bool kTellsInABox = true;

// A Windows program always has its desktop.
std::string DisplayProblem()
{
    return {};
}

bool TellBeforeStart(const std::string &output, const std::string &error)
{
    std::string text = output + error;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.empty())
        return true;
    // The program has no console: the box is its whole answer, before any window exists.
    win32MessageBox.Show(Text::FromUtf8(text), error.empty() ? vbOKOnly : vbExclamation,
                         ApplicationTitle());
    return true;
}

void InstallWin32MessageBox()
{
    InstallMessageBoxService(&win32MessageBox);
}

} // namespace toolkit
