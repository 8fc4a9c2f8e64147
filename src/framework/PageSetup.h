#pragma once

#include <memory>

class QPrinter;

// The page settings of one document: the sheet and the area a printer can print on,
// in the printer's device units. Starts from Qt's defaults and lives in memory only.
class PageSetup {
public:
    PageSetup();
    ~PageSetup();
    PageSetup(const PageSetup&) = delete;
    PageSetup& operator=(const PageSetup&) = delete;

    int pageWidth() const;
    int pageHeight() const;
    int printableWidth() const;
    int printableHeight() const;

    QPrinter* printer() const { return m_printer.get(); }

private:
    std::unique_ptr<QPrinter> m_printer;
};
