#pragma once
// The system's own dialog that asks where to save a file: Qt's on Linux, the common dialog
// (GetSaveFileNameW) on Windows. Behind a seam, so that a test answers it as a user would. It
// starts in the folder asked for, or in the user's documents folder (never the program's own or
// the one it was started in); the name of an existing folder typed in it opens that folder, the
// type chosen kept.
#include "platform/text/text.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace toolkit {

class Form;

// A type of file the dialog offers: "CSV (comma-separated values)" with "csv".
struct FileType {
    qp::Text name;
    qp::Text extension; // without its dot
};

struct SaveRequest {
    qp::Text title;
    qp::Text fileName; // the name first offered
    std::vector<FileType> types;
    std::size_t type = 0; // the one first chosen
    qp::Text folder;      // where it starts; empty: the user's documents folder
};

// The path the user chose, as the system gives it, and the type chosen with it.
struct SaveAnswer {
    qp::Text path;
    std::size_t type;
};

class SaveDialogService
{
public:
    virtual ~SaveDialogService() = default;
    // Modal over `owner`'s window; none when the user cancels.
    virtual std::optional<SaveAnswer> Ask(const Form *owner, const SaveRequest &request) = 0;
};

std::optional<SaveAnswer> AskSavePath(const Form &owner, const SaveRequest &request);

// nullptr puts back the system's dialog. Gives the one replaced.
SaveDialogService *InstallSaveDialogService(SaveDialogService *service);

} // namespace toolkit
