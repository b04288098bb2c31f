// The save dialog over Qt's own QFileDialog, as getSaveFileName makes it (the desktop's native
// dialog where the platform theme gives one), with a few things more, as the Windows dialog
// does them: a name typed without an extension gets the one of the type chosen before the
// dialog asks whether to replace a file, so that no file is replaced unasked; the name of an
// existing folder opens it instead of becoming a file "NAME.csv" beside it; and the type chosen
// stays chosen as the folder changes. It starts in the folder asked for, or in the documents.
#include "platform/toolkit/savedialog.h"

#include "platform/toolkit/qt/toolkit_qt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QStringList>

namespace toolkit {
namespace {

QString Pattern(const FileType &type)
{
    return ToQt(type.name) + QStringLiteral(" (*.") + ToQt(type.extension) + QStringLiteral(")");
}

// The user's documents folder where it exists, else the home folder.
QString DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

class Dialog final : public QFileDialog
{
public:
    Dialog(QWidget *parent, const QString &title, const QStringList &patterns)
        : QFileDialog(parent, title, QString(), patterns.join(QStringLiteral(";;"))),
          patterns_(patterns)
    {
    }

    // The one the user last chose: the dialog's own may be empty after it changed folders.
    QString chosen;
    // The name first offered, offered again in each folder opened.
    QString offered;

    void accept() override
    {
        // Qt's own dialog judges the name typed against the folder the program runs in, not
        // the one shown: a folder's name becomes a file "NAME.csv" beside it, and a name that
        // happens to be a folder where the program started gets no extension. Judged here
        // against the folder shown; a native dialog has no name box of Qt's, and does its own.
        auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text() : QString();
        if (!typed.isEmpty() && !typed.startsWith(QLatin1Char('~'))) {
            const QFileInfo info(directory().absoluteFilePath(QDir::fromNativeSeparators(typed)));
            if (info.isDir()) {
                setDirectory(info.absoluteFilePath());
                name->setText(offered);
                if (!chosen.isEmpty())
                    selectNameFilter(chosen);
                return;
            }
            if (!defaultSuffix().isEmpty() && !info.fileName().contains(QLatin1Char('.')))
                name->setText(typed + QLatin1Char('.') + defaultSuffix());
        }
        QFileDialog::accept();
    }

    // The extension of the type `pattern` names.
    QString ExtensionOf(const QString &pattern, const std::vector<toolkit::FileType> &types) const
    {
        const qsizetype i = patterns_.indexOf(pattern);
        return i < 0 ? QString() : ToQt(types[std::size_t(i)].extension);
    }

private:
    QStringList patterns_;
};

class QtSaveDialog final : public SaveDialogService
{
public:
    std::optional<SaveAnswer> Ask(const Form *owner, const SaveRequest &request) override
    {
        QStringList patterns;
        for (const FileType &type : request.types)
            patterns << Pattern(type);
        Dialog dialog(owner ? Widget(*owner) : nullptr, ToQt(request.title), patterns);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDirectory(request.folder.empty() ? DocumentsFolder() : ToQt(request.folder));
        if (request.type < request.types.size()) {
            dialog.chosen = patterns[qsizetype(request.type)];
            dialog.selectNameFilter(dialog.chosen);
            dialog.setDefaultSuffix(dialog.ExtensionOf(dialog.chosen, request.types));
        }
        dialog.offered = ToQt(request.fileName);
        dialog.selectFile(dialog.offered);
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&](const QString &pattern) {
                             if (!patterns.contains(pattern))
                                 return;
                             dialog.chosen = pattern;
                             dialog.setDefaultSuffix(dialog.ExtensionOf(pattern, request.types));
                         });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        qsizetype type = patterns.indexOf(dialog.selectedNameFilter());
        if (type < 0)
            type = patterns.indexOf(dialog.chosen);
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
