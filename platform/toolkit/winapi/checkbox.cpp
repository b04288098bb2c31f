// The check box over Win32: the native BUTTON with BS_AUTOCHECKBOX, which turns itself.
#include "platform/toolkit/winapi/backend.h"

namespace toolkit {

using namespace winapi;

CheckBox::CheckBox(Form &form, Twips where, const Text &caption)
    : Control(CreateControl(form, L"BUTTON", caption, WS_TABSTOP | BS_AUTOCHECKBOX, where))
{
    HWND box = static_cast<HWND>(native_);
    CoreOf(static_cast<HWND>(form.Native()))->controls[box].command = [this](WORD code) {
        if (code == BN_CLICKED)
            Raise(Click);
    };
}

bool CheckBox::Value() const
{
    return SendMessageW(static_cast<HWND>(native_), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckBox::SetValue(bool checked)
{
    SendMessageW(static_cast<HWND>(native_), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

} // namespace toolkit
