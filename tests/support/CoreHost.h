#pragma once

#include <QString>
#include <memory>

class AppFixture;
class QWidget;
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

    CoreHost(AppFixture& fixture, Kind kind);
    ~CoreHost();
    CoreHost(const CoreHost&) = delete;
    CoreHost& operator=(const CoreHost&) = delete;

    Kind kind() const { return m_kind; }
    rbc_edocCore* core() const { return m_core; }
    // The Qt widget the user types into.
    QWidget* input() const;

    // Key strokes on the input widget, as the user would type them (Latin-1 only).
    void type(const QString& text);
    // Gives the control the focus again, as after clicking into it.
    void focus();

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    wind_main* m_document = nullptr;
    std::unique_ptr<wind_edocSrch> m_search;
    rbc_edocCore* m_core = nullptr;
};
