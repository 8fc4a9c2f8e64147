// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/rbc_edocIO.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "fileio/TextFile.h"
#include "files/DiscardQuestion.h"
#include "files/DocumentPrinter.h"
#include "framework/Application.h"
#include "framework/BusyCursor.h"
#include "framework/Dialogs.h"
#include "framework/FileType.h"
#include "framework/PageSetup.h"
#include "framework/Services.h"
#include "framework/Window.h"
#include "store/Document.h"
#include "store/ExternalSource.h"
#include "store/MemoryLimit.h"

using fileio::TextFile;

namespace {

// Units a second of saving, about, for the busy cursor.
constexpr qint64 kSaveRate = qint64(600) << 20;

QString quotedName(const QString& file) {
    return rbc_edocIO::tr("“%1”").arg(QFileInfo(file).fileName());
}

}  // namespace

rbc_edocIO::rbc_edocIO(QWidget* parent)
    : rbc_edocSrch(parent),
      m_onScreen(*this,
                 {[this](const codec::TextFormat& read) { pFmt = read; },
                  [this](bool whole, const QString& reason) { readingShown(whole, reason); }}) {}

rbc_edocIO::~rbc_edocIO() = default;

bool rbc_edocIO::_mi_file_Action(int index) {
    switch (FileItem(index)) {
        case FileItem::Open:
            signal(Command::open, CommandValue::chooseDocument);
            return true;
        case FileItem::Save:
            signal(Command::save, CommandValue::output);
            return true;
        case FileItem::SaveAs:
            signal(Command::save, CommandValue::chooseDocument);
            return true;
        case FileItem::Revert:
            signal(Command::open, CommandValue::load);
            return true;
        case FileItem::PageSetup:
            signal(Command::print, CommandValue::setup);
            return true;
        case FileItem::Print:
            signal(Command::print, CommandValue::output);
            return true;
        default:
            return false;
    }
}

void rbc_edocIO::srchInit() {
    pPrt = std::make_unique<framework::PageSetup>();
    pPth.clear();
    m_disk = TextFile::DiskState();
}

void rbc_edocIO::srchMenuEnable() {
    setItemEnabled(mi_file(FileItem::Open), true);
    setItemEnabled(mi_file(FileItem::PageSetup), true);
    if (!isEmpty()) {
        setItemEnabled(mi_file(FileItem::Print), true);
        setItemEnabled(mi_file(FileItem::SaveAs), true);
        if (hasChanged() && !ioPath().isEmpty()) {
            setItemEnabled(mi_file(FileItem::Save), true);
            setItemEnabled(mi_file(FileItem::Revert), true);
        }
    }
}

void rbc_edocIO::srchSignal(const QString& name, const QVariant& value) {
    const QString what = value.toString();
    if (name == Command::open && what == CommandValue::chooseDocument) {
        // Opening replaces the text: unsaved changes are not lost without asking.
        if (hasChanged() && !DiscardQuestion::ask(ownerWindow())) {
            return;
        }
        const std::optional<QString> chosen = io_ndoc(Command::open);
        if (!chosen) {
            return;
        }
        const QString previous = pPth;
        pPth = *chosen;
        signal(Command::open, CommandValue::load);
        if (m_loadFailed) {
            pPth = previous;  // the document shown is still the previous one
        }
    } else if (name == Command::open && what == CommandValue::load) {
        m_loadFailed = !io_load(ioPath());
    } else if (name == Command::save && what == CommandValue::chooseDocument) {
        const std::optional<QString> chosen = io_ndoc(Command::save);
        if (!chosen) {
            return;
        }
        const QString previous = pPth;
        const TextFile::DiskState previousDisk = m_disk;
        pPth = *chosen;
        // The file chosen is not the one read: the save dialog asked before replacing it.
        m_disk = TextFile::DiskState();
        signal(Command::save, CommandValue::output);
        if (m_saveFailed) {
            pPth = previous;  // the document is still only where it was
            m_disk = previousDisk;
        } else {
            // Renamed once the file exists: the failure message must not show the window
            // under the name that could not be saved.
            setWindowTitleTo(pPth);
        }
    } else if (name == Command::save && what == CommandValue::output) {
        m_saveFailed = !io_save(ioPath());
    } else if (name == Command::print && what == CommandValue::setup) {
        io_pageSetup(ioPrint());
    } else if (name == Command::print && what == CommandValue::output) {
        io_print(ioPrint());
    }
}

std::optional<QString> rbc_edocIO::io_ndoc(const QString& kind) {
    if (kind != Command::open && kind != Command::save) {
        return std::nullopt;
    }
    const framework::Application* app = framework::Application::current();
    const framework::FileType type = app ? app->documentType() : framework::FileType();
    framework::FileDialogRequest request;
    request.filterName = type.name();
    request.extensions = type.extensionList();
    request.cancelCaption = tr("Cancel");
    request.initialFolder =
        ioPath().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                           : QFileInfo(ioPath()).absolutePath();
    framework::DialogService& dialogs = framework::Services::dialogs();
    if (kind == Command::open) {
        request.actionCaption = tr("Load");
        request.prompt = tr("Which document do you want to edit?");
        request.title = tr("Select a New Document");
        return dialogs.chooseFileToOpen(ownerWindow(), request);
    }
    request.actionCaption = tr("Save");
    request.suggestedName = documentWindowTitle();
    request.prompt = tr("Where do you want to save the document?");
    request.title = tr("Save a New Document");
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
    // A file left on disk is read on, after its start, under a cursor of its own.
    const qint64 size = QFileInfo(file).size();
    // Read once for the open: it asks the control groups.
    const qint64 maxBytes = store::maxDocumentBytes();
    std::optional<framework::BusyCursor> busy(
        std::in_place, TextFile::leftOnDisk(size, maxBytes) ? 0 : size, ReadingOnScreen::loadRate);
    // The snapshot may outlive this window, in a text on the clipboard.
    TextFile::TextReadResult read = TextFile::startReading(
        file, [this] { m_onScreen.showMoreRead(); },
        [self = QPointer<rbc_edocIO>(this), file](const QString& reason) {
            if (self) {
                self->tellLost(file, reason);
            }
        },
        maxBytes);
    if (!read.ok) {
        busy.reset();
        tellFailure(
            tr("The document could not be opened from %1: %2.").arg(quotedName(file), read.reason));
        return false;
    }
    pFmt = read.format;
    signal(Command::setDocument,
           QVariant::fromValue(store::Document(std::move(read.text), read.lineEnds)));
    m_disk = read.disk;
    m_readCutShort = false;
    m_toldLost = false;
    setWindowTitleTo(file);
    if (!read.unprotected.isEmpty()) {
        // Once, as it opens: the user should know before relying on it.
        const QString message =
            tr("Nothing keeps %1 as it was opened while it is open here: %2. It is too large to "
               "hold in memory, so it is read from the disk as it is needed. Another program may "
               "still add to its end, which changes nothing here; should one change what it "
               "held, you are told.")
                .arg(quotedName(file), read.unprotected);
        QTimer::singleShot(0, this, [this, message] { tellFailure(message); });
    }
    m_onScreen.start(std::move(read.reading));
    return true;
}

void rbc_edocIO::readingShown(bool whole, const QString& reason) {
    if (whole) {
        // Failed after the index's last read: told now, as the reading would not say it.
        if (const store::ExternalSource* failed = store::failedSource(documentValue().text())) {
            const QString lost = failed->failureReason();
            QTimer::singleShot(0, this, [this, lost] { tellLost(pPth, lost); });
        }
        return;
    }
    m_readCutShort = true;
    const QString message =
        tr("The document could not be read whole from %1: %2. Only its start is shown, and "
           "it cannot be saved.")
            .arg(quotedName(pPth), reason);
    // Told from the event loop: this may run inside any call that needed the whole text.
    QTimer::singleShot(0, this, [this, message] { tellFailure(message); });
}

bool rbc_edocIO::io_save(const QString& file) {
    if (file.isEmpty()) {
        return false;
    }
    const store::Document document = documentValue();
    std::optional<framework::BusyCursor> busy(std::in_place, textLength(), kSaveRate);
    TextFile::WriteResult written = TextFile::writeText(
        file, document.text(), pFmt, document.lineEnds(), m_disk, TextFile::IfChanged::Refuse);
    busy.reset();
    TextFile::IfChanged ifChanged = TextFile::IfChanged::Refuse;
    if (written.changedOnDisk) {
        if (!saveOverChangeOnDisk(file, written.leadsElsewhere)) {
            return false;
        }
        ifChanged = TextFile::IfChanged::Overwrite;
        busy.emplace(textLength(), kSaveRate);
        written = TextFile::writeText(file, document.text(), pFmt, document.lineEnds(), m_disk,
                                      ifChanged);
        busy.reset();
    }
    // What the user typed is never held hostage by what another program did to the file.
    if (written.unreadable && !m_readCutShort) {
        if (!saveWithLostPartsMarked(file, written.reason)) {
            return false;
        }
        // Twice at most: a source that fails while its bytes are copied is marked the next time.
        for (int attempt = 0; attempt < 2 && (attempt == 0 || written.unreadable); ++attempt) {
            busy.emplace(textLength(), kSaveRate);
            written = TextFile::writeText(file, document.text(), pFmt, document.lineEnds(), m_disk,
                                          ifChanged, TextFile::IfUnreadable::Mark);
            busy.reset();
        }
    }
    if (!written.replaced) {
        tellFailure(
            tr("The document could not be saved to %1: %2.").arg(quotedName(file), written.reason));
        return false;
    }
    // The text is in the file from here on, even if its folder could not be synced.
    pFmt = written.used;
    m_disk = written.disk;
    signal(Command::changed, false);
    if (!written.ok) {
        tellFailure(tr("The document was saved to %1, but its folder could not be "
                       "synced: %2. A power cut could still bring back the old file.")
                        .arg(quotedName(file), written.reason));
    }
    return true;
}

// A question before a save that loses something; Cancel, the default, saves nothing.
bool rbc_edocIO::askToSaveAnyway(const QString& message) {
    framework::MessageRequest request;
    request.message = message;
    request.icon = framework::MessageRequest::Icon::Warning;
    request.actionCaption = tr("Save");
    request.cancelCaption = tr("Cancel");
    request.cancelVisible = true;
    request.cancelIsDefault = true;
    return framework::Services::dialogs().showMessage(ownerWindow(), request) ==
           framework::MessageAnswer::Action;
}

// Another program's changes would be lost as surely as unsaved ones: asked the same way.
bool rbc_edocIO::saveOverChangeOnDisk(const QString& file, const QString& leadsElsewhere) {
    // The file written would be another one than the user opened: they are told which.
    return askToSaveAnyway(
        leadsElsewhere.isEmpty()
            ? tr("The file %1 has changed on disk since it was opened. Save anyway?")
                  .arg(quotedName(file))
            : tr("The file %1 has changed on disk since it was opened: it is a link "
                 "that now leads to “%2”. Save anyway?")
                  .arg(quotedName(file), QDir::toNativeSeparators(leadsElsewhere)));
}

bool rbc_edocIO::saveWithLostPartsMarked(const QString& file, const QString& reason) {
    return askToSaveAnyway(tr("Parts of the document could not be read from the disk: %1. Save "
                              "it to %2 anyway, with “�” in place of every character that "
                              "could not be read?")
                               .arg(reason, quotedName(file)));
}

// Told once per document, the moment its file fails: from then on what had not been read
// yet shows as U+FFFD, and Find does not see it.
void rbc_edocIO::tellLost(const QString& file, const QString& reason) {
    // A reading cut short says so itself when it ends; a document that no longer refers to
    // the file lost nothing.
    if (m_onScreen.isReading() || m_toldLost || !store::failedSource(documentValue().text())) {
        return;
    }
    m_toldLost = true;
    tellFailure(tr("The document can no longer be read from %1 as it was opened: %2. The parts "
                   "of it not read recently now show as “�”, and Find does not see what "
                   "was there. What you typed is kept: Save and Save As... can still save the "
                   "document, with “�” for what was lost.")
                    .arg(quotedName(file), reason));
}

void rbc_edocIO::io_pageSetup(framework::PageSetup* record) {
    if (record) {
        framework::Services::dialogs().pageSetup(ownerWindow(), *record);
    }
}

void rbc_edocIO::io_print(framework::PageSetup* record) {
    if (!record) {
        return;
    }
    // Where the text goes is the record's, taken before the dialog, which changes its job only.
    const DocumentPrinter::Area area = DocumentPrinter::area(*record);
    const std::unique_ptr<QPrinter> job =
        framework::Services::dialogs().print(ownerWindow(), *record);
    if (!job) {
        return;
    }
    if (!DocumentPrinter::print(job.get(), area, textValue())) {
        tellFailure(tr("The document could not be printed."));
    }
}

void rbc_edocIO::tellFailure(const QString& message) {
    framework::MessageRequest request;
    request.message = message;
    request.icon = framework::MessageRequest::Icon::Warning;
    request.actionCaption = tr("OK");
    framework::Services::dialogs().showMessage(ownerWindow(), request);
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
