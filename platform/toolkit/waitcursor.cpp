// The wait cursor's counting, the same for both backends: shown while any WaitCursor lives and
// no message box is up.
#include "platform/toolkit/waitcursor.h"

#include "platform/toolkit/toolkit.h"

namespace toolkit {
namespace {

int waits = 0; // WaitCursors alive
int boxes = 0; // message boxes up while one lives
bool shown = false;

void Update()
{
    const bool wanted = waits > 0 && boxes == 0;
    if (wanted == shown)
        return;
    shown = wanted;
    pointer::ShowWait(wanted);
}

// Stands in front of the message box service while the wait cursor is up: a box hands the user
// the ordinary pointer until it is closed.
class BoxesGiveWay final : public MessageBoxService
{
public:
    MessageBoxService *inner = nullptr;

    void Show(const qp::Text &prompt, int style, const qp::Text &title) override
    {
        ++boxes;
        Update();
        struct Again {
            ~Again()
            {
                --boxes;
                Update();
            }
        } again;
        inner->Show(prompt, style, title);
    }
};

} // namespace

namespace pointer {
bool Waiting()
{
    return shown;
}
} // namespace pointer

struct WaitCursor::Impl {
    BoxesGiveWay boxes;
};

WaitCursor::WaitCursor() : impl_(std::make_unique<Impl>())
{
    impl_->boxes.inner = InstallMessageBoxService(&impl_->boxes);
    ++waits;
    Update();
}

WaitCursor::~WaitCursor()
{
    --waits;
    Update();
    InstallMessageBoxService(impl_->boxes.inner);
}

} // namespace toolkit
