// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <memory>
#include <vector>

#include "framework/TextField.h"

class AppFixture;
class rbc_edocCore;
class wind_edocSrch;
class wind_main;

// One core editing control placed and focused the way the application places it, so
// menu preparation and dispatch reach it: efld_main of a document window (multi-line)
// or the first fld_srch of a Search and Replace window (single-line), shown as an
// ordinary window so no modal loop is running.
class CoreHost {
public:
    enum class Kind { Document, SearchField };
    // A kind of control, with the field mode it is made of.
    struct Field {
        Kind kind = Kind::Document;
        framework::TextField::Mode mode() const;
        QString name() const;
    };
    // Every kind.
    static std::vector<Field> fields();

    CoreHost(AppFixture& fixture, Field field);
    ~CoreHost();
    CoreHost(const CoreHost&) = delete;
    CoreHost& operator=(const CoreHost&) = delete;

    Kind kind() const { return m_field.kind; }
    rbc_edocCore* core() const { return m_core; }

    // Key strokes as the user would type them.
    void type(const QString& text);
    // Gives the control the focus again, as after clicking into it.
    void focus();

private:
    Field m_field;
    wind_main* m_document = nullptr;
    std::unique_ptr<wind_edocSrch> m_search;
    rbc_edocCore* m_core = nullptr;
};

Q_DECLARE_METATYPE(CoreHost::Field)
