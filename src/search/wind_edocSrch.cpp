// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/wind_edocSrch.h"

#include <QEvent>
#include <QFontDatabase>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "framework/Separator.h"
#include "search/btn_bar.h"
#include "search/fld_srch.h"
#include "search/lbl_srch.h"
#include "search/timr_updt.h"

namespace {

// Builds the sheet for the find and replace strings and carries it from request to answer. The
// constructor sets up the window and its controls and empties the answer. The show command then
// fills the fields from the request and blocks until the sheet closes. Meanwhile a change in a
// field starts the timer, and its firing sets whether Find is enabled. The buttons become save and
// cancel commands, which fill or empty the answer map before closing, so the caller can read it as
// soon as show returns.
QFont systemFont(bool bold = false) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(11);
    font.setBold(bold);
    return font;
}

// The flags stand for left, top, right and bottom. Holding both left and right makes a control
// follow the window's width.
const framework::Anchors kLeftTopRight{true, true, true, false};
const framework::Anchors kLeftTop{true, true, false, false};
const framework::Anchors kRightBottom{false, false, true, true};

}  // namespace

wind_edocSrch::wind_edocSrch(QWidget* parent) : framework::Window(parent) {
    layoutStep();
    createControls();
    openEvent();
}

wind_edocSrch::~wind_edocSrch() = default;

void wind_edocSrch::layoutStep() {
    setWindowFlags(Qt::Dialog);
    framework::WindowSettings settings;
    settings.title = tr("Search and Replace");
    settings.size = QSize(360, 130);
    settings.closeButton = false;
    settings.minimizeButton = false;
    settings.maximizeButton = false;
    settings.resizable = false;
    applySettings(settings);
}

void wind_edocSrch::createControls() {
    // Content is 360 wide: a field ends at 105 + 235 = 340, 20 short of the right edge, and starts
    // 10 after its label, which ends at 20 + 75 = 95.
    auto makeField = [this](int index, int top) {
        auto* field = new fld_srch();
        addControl(field, QStringLiteral("fld_srch"), index, QRect(105, top, 235, 22),
                   kLeftTopRight);
        field->setFont(systemFont());
        field->setColours(QColor(0x00, 0x00, 0x00), QColor(0xff, 0xff, 0xff));
        field->installMenuHandler(menu::editItems,
                                  [field](int item) { return field->_mi_edit_Action(item); });
        // The index is captured by value because the handler outlives this call.
        field->setCoreChangedHandler([this, index] { fld_srch_coreChanged(index); });
        m_fields[index] = field;
    };
    auto makeLabel = [this](int index, int top, const QString& caption) {
        auto* label = new lbl_srch();
        addControl(label, QStringLiteral("lbl_srch"), index, QRect(20, top, 75, 20), kLeftTop);
        label->setText(caption);
        label->setFont(systemFont(true));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_labels[index] = label;
    };
    auto makeButton = [this](int index, int left, const QString& caption) {
        auto* button = new btn_bar();
        addControl(button, QStringLiteral("btn_bar"), index, QRect(left, 95, 80, 20), kRightBottom);
        button->setText(caption);
        button->setFont(systemFont());
        // The signal brings the number that btn_bar_Action tests: 0 for Find, 1 for Cancel.
        connect(button, &framework::PushButton::action, this, &wind_edocSrch::btn_bar_Action);
        m_buttons[index] = button;
    };

    makeField(0, 15);
    makeLabel(0, 15, tr("Find"));
    makeLabel(1, 45, tr("Replace"));
    makeField(1, 45);
    // Needs both fields and both labels to exist, so it follows all four calls above.
    for (int index = 0; index < 2; ++index) {
        m_labels[index]->labels(m_fields[index]);
    }
    m_separator = new framework::Separator();
    addControl(m_separator, QStringLiteral("sepr_srch"), -1, QRect(10, 80, 340, 6), kLeftTopRight);
    makeButton(0, 270, tr("Find"));
    m_buttons[0]->setDefaultButton(true);
    // Stays disabled until timr_updt_Action sees text in the find field.
    m_buttons[0]->setEnabled(false);
    makeButton(1, 182, tr("Cancel"));
    m_buttons[1]->setCancelButton(true);
    // The field handlers use m_timer without a null check, so it must exist before any field's
    // text changes.
    m_timer = new timr_updt(this);
    m_timer->setPeriod(100);

    // Each call links one pair, and the chain runs from the find field to the replace field, then
    // Find, then Cancel.
    setTabOrder(m_fields[0], m_fields[1]);
    setTabOrder(m_fields[1], m_buttons[0]);
    setTabOrder(m_buttons[0], m_buttons[1]);
    m_labels[0]->setFocusPolicy(Qt::NoFocus);
    m_labels[1]->setFocusPolicy(Qt::NoFocus);
}

// The answer starts empty, so a sheet that closes without Find reads as cancelled.
void wind_edocSrch::openEvent() {
    pArg = QVariantMap();
}

// A change in either field starts the timer, though only the find field decides the button's
// state.
void wind_edocSrch::fld_srch_coreChanged(int index) {
    Q_UNUSED(index);
    m_timer->fireOnce();
}

void wind_edocSrch::timr_updt_Action() {
    // Only the find field counts: an empty replace string is a valid request. Spaces alone count
    // as text.
    m_buttons[0]->setEnabled(m_fields[0]->text().size() > 0);
}

void wind_edocSrch::btn_bar_Action(int index) {
    if (index == 1) {
        signal(Command::cancel);
    } else if (index == 0) {
        signal(Command::save);
    }
}

void wind_edocSrch::signal(const QString& name, const QVariant& value) {
    if (name == Command::show) {
        showRequest(value);
    } else if (name == Command::save) {
        // The answer is filled before close(), because the caller reads it once the modal wait
        // ends.
        pArg.insert(RequestKey::find, m_fields[0]->text());
        pArg.insert(RequestKey::replace, m_fields[1]->text());
        close();
    } else if (name == Command::cancel) {
        pArg.clear();
        close();
    }
}

void wind_edocSrch::changeEvent(QEvent* event) {
    framework::Window::changeEvent(event);
    // The sheet has no minimize button, but a window manager may minimize it anyway (a key,
    // its window menu): that is Cancel, or the document would stay blocked by a hidden sheet.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible()) {
        // Clearing the flag can bring another state change in here; isMinimized() is then false,
        // so cancel is not sent twice.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        signal(Command::cancel);
    }
}

// Checks and fills in step, and every early return leaves the answer empty, which the caller takes
// as a cancel.
void wind_edocSrch::showRequest(const QVariant& value) {
    if (value.isNull() || !value.canConvert<QVariantMap>()) {
        return;
    }
    // A missing key ends the request where it is missing, and the window is never shown.
    const QVariantMap request = value.toMap();
    if (!request.contains(RequestKey::find)) {
        return;
    }
    m_fields[0]->setText(request.value(RequestKey::find).toString());
    if (!request.contains(RequestKey::replace)) {
        return;
    }
    m_fields[1]->setText(request.value(RequestKey::replace).toString());
    if (!request.contains(RequestKey::window)) {
        return;
    }
    // Gives null both for a null pointer and for an object that is not a widget.
    auto* owner = qobject_cast<QWidget*>(request.value(RequestKey::window).value<QObject*>());
    if (!owner) {
        return;
    }
    // Set before the sheet is shown, since the next call returns only after it has closed.
    m_fields[0]->setFocus();
    showModalWithin(owner);
}
