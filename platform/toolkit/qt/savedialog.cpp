// The save dialog over Qt's own QFileDialog, as getSaveFileName makes it (the desktop's native
// dialog where the platform theme gives one), with one thing more: a name typed without an
// extension gets the one of the type chosen before the dialog asks whether to replace a file,
// as the Windows dialog does, so that no file is replaced unasked.
#include "platform/toolkit/savedialog.h"

#include "platform/toolkit/qt/toolkit_qt.h"

#include <QFileDialog>
#include <QStringList>

namespace toolkit {
namespace {

QString Pattern(const FileType &type)
{
    return ToQt(type.name) + QStringLiteral(" (*.") + ToQt(type.extension) + QStringLiteral(")");
}

class QtSaveDialog final : public SaveDialogService
{
public:
    std::optional<SaveAnswer> Ask(const Form *owner, const SaveRequest &request) override
    {
        QStringList patterns;
        for (const FileType &type : request.types)
            patterns << Pattern(type);
        const auto extensionOf = [&](const QString &pattern) {
            const qsizetype i = patterns.indexOf(pattern);
            return i < 0 ? QString() : ToQt(request.types[std::size_t(i)].extension);
        };
        QFileDialog dialog(owner ? Widget(*owner) : nullptr, ToQt(request.title), QString(),
                           patterns.join(QStringLiteral(";;")));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (request.type < request.types.size()) {
            dialog.selectNameFilter(patterns[qsizetype(request.type)]);
            dialog.setDefaultSuffix(extensionOf(patterns[qsizetype(request.type)]));
        }
        dialog.selectFile(ToQt(request.fileName));
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&](const QString &pattern) { dialog.setDefaultSuffix(extensionOf(pattern)); });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const qsizetype type = patterns.indexOf(dialog.selectedNameFilter());
        return SaveAnswer{FromQt(dialog.selectedFiles().constFirst()),
                          type < 0 ? request.type : std::size_t(type)};
    }
};

} // namespace

SaveDialogService &SystemSaveDialog()
{
    static QtSaveDialog real;
    return real;
}

} // namespace toolkit
