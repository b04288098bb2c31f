#pragma once
// The toolkit's modal message box: a prompt, one OK button, the application's title, and for
// style 48 the exclamation icon. The answer is never read, so nothing is returned. The
// network modules reach it through this seam alone: it needs no window and no backend.
#include "platform/text/text.h"

namespace toolkit {

inline constexpr int vbOKOnly = 0;
inline constexpr int vbExclamation = 48;

class MessageBoxService
{
public:
    virtual ~MessageBoxService() = default;
    virtual void Show(const qp::Text &prompt, int style, const qp::Text &title) = 0;
};

// The title every box carries. The window code names its application; until it does, the
// title is empty.
void SetApplicationTitle(const qp::Text &title);
qp::Text ApplicationTitle();

// Shows a box with the application's title through the installed service.
void MsgBox(const qp::Text &prompt, int style = vbOKOnly);

// The service in use; nullptr puts back the default, which writes to standard error until a
// backend's real one is installed. Gives the one it replaces.
MessageBoxService *InstallMessageBoxService(MessageBoxService *service);

} // namespace toolkit
