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

int PageSetup::resolution() const {
    return m_printer->resolution();
}

}  // namespace framework
