#include "files/rbc_edocIO.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "fileio/TextFile.h"
#include "files/DiscardQuestion.h"
#include "files/DocumentPrinter.h"
#include "framework/Application.h"
#include "framework/Dialogs.h"
#include "framework/FileType.h"
#include "framework/PageSetup.h"
#include "framework/Services.h"
#include "framework/Window.h"

namespace {

enum FileItem {
    New = 0,
    Open = 1,
    Save = 2,
    SaveAs = 3,
    Revert = 4,
    Close = 5,
    Setup = 6,
    Print = 7
};

QString quotedName(const QString& file) {
    return QStringLiteral("\u201C%1\u201D").arg(QFileInfo(file).fileName());
}

}  // namespace

rbc_edocIO::rbc_edocIO(QWidget* parent) : rbc_edocSrch(parent) {}

rbc_edocIO::~rbc_edocIO() = default;

bool rbc_edocIO::_mi_file_Action(int index) {
    switch (index) {
        case Open:
            signal(code::open, value::chooseDocument);
            return true;
        case Save:
            signal(code::save, value::output);
            return true;
        case SaveAs:
            signal(code::save, value::chooseDocument);
            return true;
        case Revert:
            signal(code::open, value::load);
            return true;
        case Setup:
            signal(code::print, value::setup);
            return true;
        case Print:
            signal(code::print, value::output);
            return true;
        default:
            return false;
    }
}

void rbc_edocIO::srchInit() {
    pPrt = std::make_unique<PageSetup>();
    pPth.clear();
}

void rbc_edocIO::srchMenuEnable() {
    setItemEnabled(mi_file(Open), true);
    setItemEnabled(mi_file(Setup), true);
    if (!isEmpty()) {
        setItemEnabled(mi_file(Print), true);
        setItemEnabled(mi_file(SaveAs), true);
        if (hasChanged() && !ioPath().isEmpty()) {
            setItemEnabled(mi_file(Save), true);
            setItemEnabled(mi_file(Revert), true);
        }
    }
}

void rbc_edocIO::srchSignal(const QString& name, const QVariant& value) {
    const QString what = value.toString();
    if (name == code::open && what == value::chooseDocument) {
        // Opening replaces the text: unsaved changes are not lost without asking.
        if (hasChanged() && !DiscardQuestion::ask(ownerWindow())) {
            return;
        }
        const std::optional<QString> chosen = io_ndoc(code::open);
        if (!chosen) {
            return;
        }
        const QString previous = pPth;
        pPth = *chosen;
        signal(code::open, value::load);
        if (m_loadFailed) {
            pPth = previous;  // the document shown is still the previous one
        }
    } else if (name == code::open && what == value::load) {
        m_loadFailed = !io_load(ioPath());
    } else if (name == code::save && what == value::chooseDocument) {
        const std::optional<QString> chosen = io_ndoc(code::save);
        if (!chosen) {
            return;
        }
        const QString previous = pPth;
        pPth = *chosen;
        signal(code::save, value::output);
        if (m_saveFailed) {
            pPth = previous;  // the document is still only where it was
        } else {
            // Renamed once the file exists: the failure message must not show the window
            // under the name that could not be saved.
            setWindowTitleTo(pPth);
        }
    } else if (name == code::save && what == value::output) {
        m_saveFailed = !io_save(ioPath());
    } else if (name == code::print && what == value::setup) {
        io_pageSetup(ioPrint());
    } else if (name == code::print && what == value::output) {
        io_print(ioPrint());
    }
}

std::optional<QString> rbc_edocIO::io_ndoc(const QString& kind) {
    if (kind != code::open && kind != code::save) {
        return std::nullopt;
    }
    const Application* app = Application::current();
    const FileType type = app ? app->documentType() : FileType();
    FileDialogRequest request;
    request.filterName = type.name();
    request.extensions = type.extensionList();
    request.cancelCaption = QStringLiteral("Cancel");
    request.initialFolder =
        ioPath().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                           : QFileInfo(ioPath()).absolutePath();
    DialogService& dialogs = Services::dialogs();
    if (kind == code::open) {
        request.actionCaption = QStringLiteral("Load");
        request.prompt = QStringLiteral("Which document do you want to edit?");
        request.title = QStringLiteral("Select a New Document");
        return dialogs.chooseFileToOpen(ownerWindow(), request);
    }
    request.actionCaption = QStringLiteral("Save");
    request.suggestedName = documentWindowTitle();
    request.prompt = QStringLiteral("Where do you want to save the document?");
    request.title = QStringLiteral("Save a New Document");
    // A name typed without an extension gets one the open dialog offers.
    const QStringList extensions = type.extensionList();
    request.defaultSuffix =
        extensions.contains(QStringLiteral("txt")) ? QStringLiteral("txt") : extensions.value(0);
    return dialogs.chooseFileToSave(ownerWindow(), request);
}

bool rbc_edocIO::io_load(const QString& file) {
    if (file.isEmpty()) {
        return false;
    }
    TextFile::ReadResult read = TextFile::read(file);
    if (!read.ok) {
        tellFailure(QStringLiteral("The document could not be opened from %1: %2.")
                        .arg(quotedName(file), read.reason));
        return false;
    }
    pFmt = read.format;
    signal(code::setDocument, read.text);
    setWindowTitleTo(file);
    return true;
}

bool rbc_edocIO::io_save(const QString& file) {
    if (file.isEmpty()) {
        return false;
    }
    const TextFile::WriteResult written = TextFile::write(file, text(), pFmt);
    if (!written.ok) {
        tellFailure(QStringLiteral("The document could not be saved to %1: %2.")
                        .arg(quotedName(file), written.reason));
        return false;
    }
    pFmt = written.used;
    signal(code::changed, false);
    return true;
}

void rbc_edocIO::io_pageSetup(PageSetup* record) {
    if (record) {
        Services::dialogs().pageSetup(ownerWindow(), *record);
    }
}

void rbc_edocIO::io_print(PageSetup* record) {
    if (!record) {
        return;
    }
    QPagedPaintDevice* surface = Services::dialogs().print(ownerWindow(), *record);
    if (!surface) {
        return;
    }
    if (!DocumentPrinter::print(surface, *record, text())) {
        tellFailure(QStringLiteral("The document could not be printed."));
    }
}

void rbc_edocIO::tellFailure(const QString& message) {
    MessageRequest request;
    request.message = message;
    request.icon = MessageRequest::Icon::Warning;
    request.actionCaption = QStringLiteral("OK");
    Services::dialogs().showMessage(ownerWindow(), request);
}

void rbc_edocIO::setWindowTitleTo(const QString& file) {
    if (ownerWindow()) {
        // Qt reads "[*]" in a title as the unsaved-changes mark; "[*][*]" shows it as typed.
        QString title = QFileInfo(file).fileName();
        title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
        ownerWindow()->setWindowTitle(title);
    }
}

QString rbc_edocIO::documentWindowTitle() const {
    if (!ownerWindow()) {
        return QString();
    }
    QString title = ownerWindow()->windowTitle();
    title.replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
    return title;
}
