// SPDX-License-Identifier: GPL-3.0-or-later
// The system clipboard and the primary selection in a real X11 window: another program reads
// what a document window copies through the X server, as a desktop's programs do.
#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "app/wind_main.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/QtClipboard.h"
#include "store/TextBuilder.h"
#include "support/AppFixture.h"

namespace {

// About 20 MB of lines mixing ASCII, Latin-1, CJK and characters outside the BMP, so the
// leaves are of both widths and another program must take it in many pieces.
store::Text largeText() {
    const QString lines[] = {
        QStringLiteral("plain ASCII line with some words in it, about sixty units\n"),
        QStringLiteral("caf\u00e9 na\u00efve \u00ff\u00a0Latin-1 only line\n"),
        QStringLiteral("\u65e5\u672c\u8a9e\u306e\u884c \U0001F600 emoji and wide text\n"),
    };
    store::TextBuilder builder;
    qsizetype bytes = 0;
    for (int i = 0; bytes < 20'000'000; ++i) {
        const QString& line = lines[(i / 50) % 3];  // runs long enough for leaves of their own
        builder.append(line);
        bytes += line.toUtf8().size();
    }
    return builder.finish();
}

// What another program receives from the X server for one selection.
QByteArray readFromOutside(const QString& selection) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), selection,
                 QStringLiteral("-target"), QStringLiteral("UTF8_STRING")});
    // The event loop must run meanwhile: this process serves the transfer.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 50000)) {
        xclip.kill();
        xclip.waitForFinished();
        return "(xclip did not finish)";
    }
    return xclip.readAllStandardOutput();
}

// A document window holding `text`, with the system's clipboard in place of the fixture's.
struct DocumentOnTheSystemClipboard {
    explicit DocumentOnTheSystemClipboard(const store::Text& text) {
        if (wind_main* window = fixture.newWindow()) {
            editor = AppFixture::editor(window);
            editor->signal(Command::setDocument, QVariant::fromValue(text));
        }
    }
    AppFixture fixture;
    framework::QtClipboard system;
    const framework::Services::Override real{nullptr, &system};
    rbc_edocIO* editor = nullptr;
};

}  // namespace

class WindowClipboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void anotherProgramReadsALargeCopy_data();
    void anotherProgramReadsALargeCopy();
    void pasteOfOurOwnCopySharesTheText();

private:
    store::Text m_text;
    QByteArray m_utf8;
};

void WindowClipboardTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        QFAIL("xclip is needed: run scripts/install-deps");
    }
    m_text = largeText();
    m_utf8 = m_text.toString().toUtf8();
}

void WindowClipboardTest::anotherProgramReadsALargeCopy_data() {
    QTest::addColumn<QList<int>>("items");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("emptied");
    const int selectAll = int(EditItem::SelectAll);
    QTest::newRow("Select All, Copy")
        << QList<int>{selectAll, int(EditItem::Copy)} << QStringLiteral("clipboard") << false;
    QTest::newRow("Select All, Cut")
        << QList<int>{selectAll, int(EditItem::Cut)} << QStringLiteral("clipboard") << true;
    QTest::newRow("Select All offers the primary selection")
        << QList<int>{selectAll} << QStringLiteral("primary") << false;
}

void WindowClipboardTest::anotherProgramReadsALargeCopy() {
    QFETCH(QList<int>, items);
    QFETCH(QString, selection);
    QFETCH(bool, emptied);
    if (selection == QStringLiteral("primary") &&
        !QGuiApplication::clipboard()->supportsSelection()) {
        QSKIP("this display has no primary selection");
    }
    DocumentOnTheSystemClipboard doc(m_text);
    QVERIFY(doc.editor);
    AppFixture& fixture = doc.fixture;
    rbc_edocIO* editor = doc.editor;
    // Something older in both, which the commands must replace.
    QGuiApplication::clipboard()->setText(QStringLiteral("older"), QClipboard::Clipboard);
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->setText(QStringLiteral("older"), QClipboard::Selection);
    }
    for (int item : items) {
        QVERIFY(fixture.choose(mi_edit(item)));
    }
    QCOMPARE(editor->textLength(), emptied ? 0 : m_text.length());
    const QByteArray received = readFromOutside(selection);
    QCOMPARE(received.size(), m_utf8.size());
    QVERIFY(received == m_utf8);
}

// Paste takes back the value Copy put there: the pasted text shares its leaves with the
// document instead of being a second copy of them.
void WindowClipboardTest::pasteOfOurOwnCopySharesTheText() {
    DocumentOnTheSystemClipboard doc(m_text);
    QVERIFY(doc.editor);
    AppFixture& fixture = doc.fixture;
    rbc_edocIO* editor = doc.editor;
    QVERIFY(fixture.choose(mi_edit(EditItem::SelectAll)));
    QVERIFY(fixture.choose(mi_edit(EditItem::Copy)));
    editor->setSelection(m_text.length(), 0);
    QVERIFY(fixture.choose(mi_edit(EditItem::Paste)));
    const store::Text pasted = editor->textValue();
    QCOMPARE(pasted.length(), 2 * m_text.length());
    QVERIFY(pasted.slice(m_text.length(), m_text.length()) == m_text);
    QCOMPARE_LT(pasted.memoryUsage(), m_text.memoryUsage() + m_text.memoryUsage() / 10);
    // And Undo brings back the text from before it.
    QVERIFY(fixture.choose(mi_edit(EditItem::Undo)));
    QVERIFY(editor->textValue() == m_text);
}

QTEST_MAIN(WindowClipboardTest)
#include "tst_window_clipboard.moc"
