#pragma once
// The toolkit's modal message box: a prompt, one OK button, the application's title, and for
// style 48 the exclamation icon. The answer is never read, so nothing is returned.
#include <QString>

namespace win32 {

inline constexpr int vbOKOnly = 0;
inline constexpr int vbExclamation = 48;

inline constexpr char16_t kApplicationTitle[] = u"Ping";

class MessageBoxService
{
public:
    virtual ~MessageBoxService() = default;
    virtual void Show(const QString &prompt, int style, const QString &title) = 0;
};

// Shows a box through the installed service.
void MsgBox(const QString &prompt, int style = vbOKOnly);

// The service in use; nullptr puts back the default, which writes to standard error until a
// real one (the toolkit's) is installed. Gives the one it replaces.
MessageBoxService *InstallMessageBoxService(MessageBoxService *service);

} // namespace win32
