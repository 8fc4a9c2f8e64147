// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "codec/DocumentCodec.h"
#include "fileio/TextFile.h"
#include "files/ReadingOnScreen.h"
#include "search/rbc_edocSrch.h"

namespace framework {
class PageSetup;
}  // namespace framework

// The third layer of the editor control: the document's file (Open, Save, Save As,
// Revert), its page setup and printing, and the document's File menu items.
class rbc_edocIO : public rbc_edocSrch {
    Q_OBJECT
public:
    explicit rbc_edocIO(QWidget* parent = nullptr);
    ~rbc_edocIO() override;

    bool _mi_file_Action(int index);

    // The format the document is written in: the one it was read in, until a
    // character it cannot hold makes it UTF-8.
    const codec::TextFormat& documentFormat() const { return pFmt; }

protected:
    void srchInit() final;
    void srchMenuEnable() final;
    void srchSignal(const QString& name, const QVariant& value) final;

    framework::PageSetup* ioPrint() const { return pPrt.get(); }
    // The document's file, or an empty string when none is known.
    QString ioPath() const { return pPth; }

private:
    std::optional<QString> io_ndoc(const QString& kind);
    bool io_load(const QString& file);
    // A file left on disk is shown whole, or only its start when it could not be read to its
    // end.
    void readingShown(bool whole, const QString& reason);
    bool io_save(const QString& file);
    bool askToSaveAnyway(const QString& message);
    bool saveOverChangeOnDisk(const QString& file, const QString& leadsElsewhere);
    bool saveWithLostPartsMarked(const QString& file, const QString& reason);
    void tellLost(const QString& file, const QString& reason);
    void io_print(framework::PageSetup* record);
    void io_pageSetup(framework::PageSetup* record);
    void tellFailure(const QString& message);
    void setWindowTitleTo(const QString& file);
    QString documentWindowTitle() const;

    QString pPth;
    std::unique_ptr<framework::PageSetup> pPrt;
    // The encoding and the main line end; the lines whose end differs from the main one are
    // kept with the text, in the document value.
    codec::TextFormat pFmt;
    // The file as it was read or last saved, to tell another program's changes.
    fileio::TextFile::DiskState m_disk;
    // The file still being read, shown as it is read.
    ReadingOnScreen m_onScreen;
    // The file could not be read to its end: only its start is shown, and that is no document
    // to save.
    bool m_readCutShort = false;
    bool m_toldLost = false;  // that the file the text refers to can no longer be read
    bool m_saveFailed = false;
    bool m_loadFailed = false;
};
