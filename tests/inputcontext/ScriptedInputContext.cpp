// SPDX-License-Identifier: GPL-3.0-or-later
// An input method for tests. The test composes through it (compose) and presses the key
// that commits (commitKey); what the widget asks of it (commit, reset, a click on the
// composition) it answers as ibus's context does: commit sends what is composed to the
// focus object at once, reset forgets it. The test finds it as the application's
// "qolmScriptedInputContext" property.
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatforminputcontextplugin_p.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTextCharFormat>

class ScriptedInputContext : public QPlatformInputContext {
    Q_OBJECT
public:
    ScriptedInputContext() {
        qApp->setProperty("qolmScriptedInputContext", QVariant::fromValue<QObject*>(this));
    }
    bool isValid() const override { return true; }

    void reset() override {
        ++m_resets;
        m_preedit.clear();
    }
    void commit() override {
        ++m_commits;
        if (QObject* focus = QGuiApplication::focusObject(); focus && !m_preedit.isEmpty()) {
            QInputMethodEvent event;
            event.setCommitString(m_preedit);
            m_preedit.clear();
            QCoreApplication::sendEvent(focus, &event);
        }
        m_preedit.clear();
    }
    void invokeAction(QInputMethod::Action action, int cursorPosition) override {
        if (action == QInputMethod::Click) {
            m_clicks.push_back(cursorPosition);
        }
    }

    // The test's side.
    Q_INVOKABLE void compose(const QString& preedit) {
        m_preedit = preedit;
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        QInputMethodEvent event(preedit,
                                {{QInputMethodEvent::TextFormat, 0, int(preedit.size()), underline},
                                 {QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
    }
    // The key that ends a composition (Space, Enter): commits what is still composed.
    Q_INVOKABLE void commitKey() {
        if (m_preedit.isEmpty()) {
            return;
        }
        QInputMethodEvent event;
        event.setCommitString(m_preedit);
        m_preedit.clear();
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
    }
    Q_INVOKABLE int commits() const { return m_commits; }
    Q_INVOKABLE int resets() const { return m_resets; }
    Q_INVOKABLE QList<int> clicks() const { return m_clicks; }
    Q_INVOKABLE void forget() {
        m_preedit.clear();
        m_commits = 0;
        m_resets = 0;
        m_clicks.clear();
    }

private:
    QString m_preedit;
    int m_commits = 0;
    int m_resets = 0;
    QList<int> m_clicks;
};

class ScriptedInputContextPlugin : public QPlatformInputContextPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformInputContextFactoryInterface_iid FILE
                      "scriptedinputcontext.json")
public:
    QPlatformInputContext* create(const QString& key, const QStringList&) override {
        return key == QLatin1String("qolmscripted") ? new ScriptedInputContext : nullptr;
    }
};

#include "ScriptedInputContext.moc"
