// The save dialog over Qt's own (QFileDialog::getSaveFileName), which asks before it replaces
// a file that exists.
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
        QString chosen =
            request.type < request.types.size() ? Pattern(request.types[request.type]) : QString();
        const QString path = QFileDialog::getSaveFileName(
            owner ? Widget(*owner) : nullptr, ToQt(request.title), ToQt(request.fileName),
            patterns.join(QStringLiteral(";;")), &chosen);
        if (path.isEmpty())
            return std::nullopt;
        const qsizetype type = patterns.indexOf(chosen);
        return SaveAnswer{FromQt(path), type < 0 ? request.type : std::size_t(type)};
    }
};

} // namespace

SaveDialogService &SystemSaveDialog()
{
    static QtSaveDialog real;
    return real;
}

} // namespace toolkit
