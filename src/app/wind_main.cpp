// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wind_main.h"

#include <QFontDatabase>

#include "app/mbar_main.h"
#include "core/MenuItems.h"
#include "files/DiscardQuestion.h"
#include "files/rbc_edocIO.h"

// Builds a document window around one editor control and routes the File, Search and Edit item
// arrays to that editor's handlers. The frame settings come first, then the editor, then the
// handlers, which call through m_editor. A close request depends on the editor's change flag, and
// the item accessors look names up in the shared menu bar, so they reach the same items from any
// window.
wind_main::wind_main(QWidget* parent) : framework::Window(parent) {
    layoutStep();
    createControls();
    m_editor->installMenuHandler(menu::fileItems,
                                 [this](int index) { return m_editor->_mi_file_Action(index); });
    m_editor->installMenuHandler(menu::searchItems,
                                 [this](int index) { return m_editor->_mi_srch_Action(index); });
    m_editor->installMenuHandler(menu::editItems,
                                 [this](int index) { return m_editor->_mi_edit_Action(index); });
}

wind_main::~wind_main() = default;

void wind_main::layoutStep() {
    setMenuBar(&mbar_main::instance());
    framework::WindowSettings settings;
    settings.title = tr("Untitled");
    settings.size = QSize(560, 420);
    settings.minimumSize = QSize(64, 64);
    settings.maximumSize = QSize(32000, 32000);
    settings.closeButton = true;
    settings.minimizeButton = true;
    settings.maximizeButton = false;
    settings.resizable = true;
    applySettings(settings);
}

void wind_main::createControls() {
    m_editor = new rbc_edocIO();
    // The rectangle fits the 560 by 420 size set in layoutStep(): 20 + 520 leaves 20 at the right,
    // 14 + 386 leaves 20 at the bottom.
    addControl(m_editor, QStringLiteral("efld_main"), -1, QRect(20, 14, 520, 386),
               framework::Anchors{true, true, true, true});
    // The family follows the system font; size and styles are set explicitly, so a bold or italic
    // system font does not carry over.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(11);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    m_editor->setFont(font);
    m_editor->setColours(QColor(0x00, 0x00, 0x00), QColor(0xff, 0xff, 0xff));
    m_editor->setFocus();
}

// isActive() answers from this flag alone, which is false until the first activation.
void wind_main::activateEvent() {
    pAct = true;
}

void wind_main::deactivateEvent() {
    pAct = false;
}

// True keeps the window open. An unchanged document closes without a question; otherwise the
// answer is inverted, so true from ask() lets the close go on.
bool wind_main::cancelCloseEvent(bool appQuitting) {
    Q_UNUSED(appQuitting);  // closing and quitting ask alike
    if (!m_editor->hasChanged()) {
        return false;
    }
    return !DiscardQuestion::ask(this);
}

// Goes straight to the shared bar, so unlike the free mi_file() family it needs no current
// application object.
framework::MenuItem* wind_main::item(const QString& name) const {
    return mbar_main::instance().item(name);
}

framework::MenuItem* wind_main::item(const QString& name, int index) const {
    return mbar_main::instance().item(name, index);
}

framework::MenuItem* wind_main::menu_srch() const {
    return item(menu::searchMenu);
}
// The index counts as SearchItem does: 3 is Replace.
framework::MenuItem* wind_main::mi_srch(int index) const {
    return item(menu::searchItems, index);
}
framework::MenuItem* wind_main::UntitledSeparator0() const {
    return item(menu::searchSeparator0);
}
framework::MenuItem* wind_main::UntitledSeparator() const {
    return item(menu::searchSeparator);
}
framework::MenuItem* wind_main::menu_edit() const {
    return item(menu::editMenu);
}
framework::MenuItem* wind_main::mi_edit(int index) const {
    return item(menu::editItems, index);
}
// Yields a separator of the Edit menu, not a menu.
framework::MenuItem* wind_main::UntitledMenu0() const {
    return item(menu::editSeparator0);
}
framework::MenuItem* wind_main::UntitledMenu1() const {
    return item(menu::editSeparator1);
}
framework::MenuItem* wind_main::menu_file() const {
    return item(menu::fileMenu);
}
framework::MenuItem* wind_main::mi_quit() const {
    return item(menu::quitItem);
}
framework::MenuItem* wind_main::UntitledSeparator1() const {
    return item(menu::fileSeparator1);
}
framework::MenuItem* wind_main::mi_file(int index) const {
    return item(menu::fileItems, index);
}
framework::MenuItem* wind_main::UntitledSeparator4() const {
    return item(menu::fileSeparator4);
}
framework::MenuItem* wind_main::UntitledSeparator3() const {
    return item(menu::fileSeparator3);
}
framework::MenuItem* wind_main::UntitledSeparator2() const {
    return item(menu::fileSeparator2);
}
