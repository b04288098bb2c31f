// The worker's mailbox: a queued call to an object that lives on the form's thread. Qt drops
// the calls still queued for it when the object goes.
#include "platform/toolkit/worker.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace toolkit {

namespace {

class QtMailbox final : public WorkerMailbox
{
public:
    explicit QtMailbox(std::function<void()> deliver) : deliver_(std::move(deliver)) {}
    void Ring() override
    {
        QMetaObject::invokeMethod(
            &receiver_, [this] { deliver_(); }, Qt::QueuedConnection);
    }

private:
    std::function<void()> deliver_;
    QObject receiver_; // made on the form's thread, which its calls then run on
};

} // namespace

std::unique_ptr<WorkerMailbox> MakeWorkerMailbox(Form &, std::function<void()> deliver)
{
    return std::make_unique<QtMailbox>(std::move(deliver));
}

} // namespace toolkit
