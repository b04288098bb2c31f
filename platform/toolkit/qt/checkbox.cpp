// The check box over Qt: a QCheckBox.
#include "platform/toolkit/qt/backend.h"

#include <QCheckBox>

namespace toolkit {

using namespace qt;

CheckBox::CheckBox(Form &form, Twips where, const Text &caption)
    : Control(Handle(new QCheckBox(ToQt(caption), Widget(form.Native()))))
{
    auto *box = static_cast<QCheckBox *>(Widget(native_));
    box->setGeometry(PixelRect(where));
    // Qt emits clicked when the user toggles the box, not on setChecked; the captured this must
    // stay valid while the box can be clicked.
    QObject::connect(box, &QCheckBox::clicked, box, [this] { Raise(Click); });
}

bool CheckBox::Value() const
{
    return static_cast<QCheckBox *>(Widget(native_))->isChecked();
}

void CheckBox::SetValue(bool checked)
{
    // Emits toggled at most, never clicked, so setting the value from code does not raise Click.
    static_cast<QCheckBox *>(Widget(native_))->setChecked(checked);
}

} // namespace toolkit
