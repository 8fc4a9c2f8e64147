// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/PageSetup.h"

#include <QPageLayout>
#include <QPrinter>

namespace framework {

namespace {

QRect sheet(const QPrinter& printer) {
    return printer.pageLayout().fullRectPixels(printer.resolution());
}

QRect printableArea(const QPrinter& printer) {
    // Full-page mode only moves where drawing starts; the margins still bound what the
    // printer can print, so they count whatever the mode.
    QPageLayout layout = printer.pageLayout();
    layout.setMode(QPageLayout::StandardMode);
    return layout.paintRectPixels(printer.resolution());
}

}  // namespace

PageSetup::PageSetup() : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

PageSetup::~PageSetup() = default;

int PageSetup::pageWidth() const {
    return sheet(*m_printer).width();
}

int PageSetup::pageHeight() const {
    return sheet(*m_printer).height();
}

int PageSetup::printableWidth() const {
    return printableArea(*m_printer).width();
}

int PageSetup::printableHeight() const {
    return printableArea(*m_printer).height();
}

std::unique_ptr<QPrinter> PageSetup::newPrintJob() const {
    const QPrinter& from = *m_printer;
    auto job = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The destination first: choosing a printer or format brings settings of its own.
    if (from.outputFormat() == QPrinter::NativeFormat) {
        job->setPrinterName(from.printerName());
    } else {
        job->setOutputFormat(from.outputFormat());
    }
    job->setOutputFileName(from.outputFileName());
    job->setResolution(from.resolution());
    job->setPageLayout(from.pageLayout());
    job->setFullPage(from.fullPage());  // after the layout, which brings a mode of its own
    job->setColorMode(from.colorMode());
    job->setDuplex(from.duplex());
    job->setCopyCount(from.copyCount());
    job->setCollateCopies(from.collateCopies());
    job->setPageOrder(from.pageOrder());
    job->setPaperSource(from.paperSource());
    job->setDocName(from.docName());
    job->setCreator(from.creator());
    return job;
}

int PageSetup::resolution() const {
    return m_printer->resolution();
}

}  // namespace framework
