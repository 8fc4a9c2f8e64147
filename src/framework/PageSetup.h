// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class QPrinter;

namespace framework {

// The page settings of one document: the sheet and the area a printer can print on,
// all four sizes in the printer's device pixels (resolution() of them to the inch).
// Starts from Qt's defaults and lives in memory only.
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
    int resolution() const;

    // The settings themselves, for Qt's page setup dialog.
    QPrinter* printer() const { return m_printer.get(); }
    // A printer with the same settings, for one print job to change as it likes.
    std::unique_ptr<QPrinter> newPrintJob() const;

private:
    std::unique_ptr<QPrinter> m_printer;
};

}  // namespace framework
