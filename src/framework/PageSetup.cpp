#include "framework/PageSetup.h"

#include <QPrinter>

PageSetup::PageSetup() : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    // Drawing coordinates start at the corner of the sheet, not of the printable area.
    m_printer->setFullPage(true);
}

PageSetup::~PageSetup() = default;

int PageSetup::pageWidth() const { return m_printer->paperRect(QPrinter::DevicePixel).toRect().width(); }

int PageSetup::pageHeight() const { return m_printer->paperRect(QPrinter::DevicePixel).toRect().height(); }

int PageSetup::printableWidth() const { return m_printer->pageRect(QPrinter::DevicePixel).toRect().width(); }

int PageSetup::printableHeight() const { return m_printer->pageRect(QPrinter::DevicePixel).toRect().height(); }
