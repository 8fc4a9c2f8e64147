// SPDX-License-Identifier: GPL-3.0-or-later
// A platform theme for the tests: Qt's usual one on Unix, with a file dialog of its own, as
// the portal's, GTK's or KDE's theme brings. The dialog shows nothing; while it is up, the
// application's property "platformFileDialog" holds it, with what Qt asked it to show as
// properties ("title", "accept", "filters", "folder"), and the test answers it by
// setting "chosen" and invoking accept() or reject().
#include <QtGui/private/qgenericunixthemes_p.h>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformthemeplugin.h>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QVariant>

namespace {

class FileDialogHelper : public QPlatformFileDialogHelper {
public:
    bool defaultNameFilterDisables() const override { return false; }
    void setDirectory(const QUrl& directory) override { m_directory = directory; }
    QUrl directory() const override { return m_directory; }
    void selectFile(const QUrl&) override {}
    QList<QUrl> selectedFiles() const override {
        return {QUrl::fromLocalFile(property("chosen").toString())};
    }
    void setFilter() override {}
    void selectNameFilter(const QString&) override {}
    QString selectedNameFilter() const override { return {}; }

    void exec() override {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
    }
    bool show(Qt::WindowFlags, Qt::WindowModality, QWindow*) override {
        const QFileDialogOptions& asked = *options();
        setProperty("title", asked.windowTitle());
        setProperty("accept", asked.labelText(QFileDialogOptions::Accept));
        setProperty("filters", asked.nameFilters());
        setProperty("folder", asked.initialDirectory().toLocalFile());
        qApp->setProperty("platformFileDialog", QVariant::fromValue<QObject*>(this));
        return true;
    }
    void hide() override {
        qApp->setProperty("platformFileDialog", QVariant());
        if (m_loop) {
            m_loop->exit();
        }
    }

private:
    QUrl m_directory;
    QPointer<QEventLoop> m_loop;
};

class FileDialogTheme : public QGenericUnixTheme {
public:
    bool usePlatformNativeDialog(DialogType type) const override { return type == FileDialog; }
    QPlatformDialogHelper* createPlatformDialogHelper(DialogType type) const override {
        return type == FileDialog ? new FileDialogHelper : nullptr;
    }
};

}  // namespace

class FileDialogThemePlugin : public QPlatformThemePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformThemeFactoryInterface_iid FILE "filedialogtheme.json")
public:
    QPlatformTheme* create(const QString&, const QStringList&) override {
        return new FileDialogTheme;
    }
};

#include "FileDialogTheme.moc"
