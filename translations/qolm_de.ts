<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>DiscardQuestion</name>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>You have changes in your displayed document.  Do you want to discard them?</source>
        <translation>Das angezeigte Dokument enthält Änderungen. Möchten Sie sie verwerfen?</translation>
    </message>
    <message>
        <source>All your changes will be lost if you continue.</source>
        <translation>Wenn Sie fortfahren, gehen alle Ihre Änderungen verloren.</translation>
    </message>
</context>
<context>
    <name>TextFile</name>
    <message>
        <source>at %1 it does not fit in memory</source>
        <translation>mit %1 passt sie nicht in den Arbeitsspeicher</translation>
    </message>
    <message>
        <source>it has changed on disk since it was opened</source>
        <translation>sie wurde seit dem Öffnen auf dem Datenträger geändert</translation>
    </message>
    <message>
        <source>it is a folder, not a document</source>
        <translation>es ist ein Ordner, kein Dokument</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>es ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>you do not have permission to save there</source>
        <translation>Sie haben keine Berechtigung, dort zu speichern</translation>
    </message>
    <message>
        <source>it could not be written to the disk</source>
        <translation>sie konnte nicht auf den Datenträger geschrieben werden</translation>
    </message>
    <message>
        <source>the folder does not exist</source>
        <translation>der Ordner existiert nicht</translation>
    </message>
    <message>
        <source>you do not have permission to open it</source>
        <translation>Sie haben keine Berechtigung, sie zu öffnen</translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation>die Datei existiert nicht</translation>
    </message>
    <message>
        <source>it could not be opened</source>
        <translation>sie konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>it could not be read</source>
        <translation>sie konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>the document has no file name</source>
        <translation>das Dokument hat keinen Dateinamen</translation>
    </message>
    <message>
        <source>it leads through too many symbolic links</source>
        <translation>der Weg dorthin führt über zu viele symbolische Verknüpfungen</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>die Datei ist schreibgeschützt</translation>
    </message>
    <message>
        <source>its name is too long</source>
        <translation>ihr Name ist zu lang</translation>
    </message>
    <message>
        <source>the file is in use</source>
        <translation>die Datei wird gerade verwendet</translation>
    </message>
    <message>
        <source>too many files are open</source>
        <translation>es sind zu viele Dateien geöffnet</translation>
    </message>
    <message>
        <source>there is not enough memory</source>
        <translation>es ist nicht genug Arbeitsspeicher frei</translation>
    </message>
    <message>
        <source>the file is no longer where it was</source>
        <translation>die Datei ist nicht mehr dort, wo sie war</translation>
    </message>
    <message>
        <source>the computer that holds it cannot be reached</source>
        <translation>der Rechner, auf dem sie liegt, ist nicht erreichbar</translation>
    </message>
    <message>
        <source>the disk does not allow it</source>
        <translation>der Datenträger lässt das nicht zu</translation>
    </message>
    <message>
        <source>an unexpected error occurred</source>
        <translation>ein unerwarteter Fehler ist aufgetreten</translation>
    </message>
    <message>
        <source>an unexpected error occurred (system error %1)</source>
        <translation>ein unerwarteter Fehler ist aufgetreten (Systemfehler %1)</translation>
    </message>
    <message>
        <source>it is too large to open</source>
        <translation>sie ist zu groß zum Öffnen</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation>der Datenträger ist schreibgeschützt</translation>
    </message>
    <message>
        <source>the file may only be added to, not replaced</source>
        <translation>an die Datei darf nur angefügt werden, ersetzt werden darf sie nicht</translation>
    </message>
    <message>
        <source>the folder only lets files be added to it</source>
        <translation>in dem Ordner dürfen Dateien nur hinzugefügt werden</translation>
    </message>
    <message>
        <source>another program changed it, and the disk had no room to keep it as it was</source>
        <translation>ein anderes Programm hat sie geändert, und auf dem Datenträger war kein Platz, sie so zu behalten, wie sie war</translation>
    </message>
    <message>
        <source>another program has it open for writing</source>
        <translation>ein anderes Programm hat sie zum Schreiben geöffnet</translation>
    </message>
    <message>
        <source>it belongs to another user, who may change it while it is open</source>
        <translation>sie gehört einem anderen Benutzer, der sie ändern kann, während sie geöffnet ist</translation>
    </message>
    <message>
        <source>its disk cannot tell when another program changes it</source>
        <translation>ihr Datenträger kann nicht melden, wenn ein anderes Programm sie ändert</translation>
    </message>
    <message>
        <source>another program changed it before a copy of it could be kept</source>
        <translation>ein anderes Programm hat sie geändert, bevor eine Kopie von ihr behalten werden konnte</translation>
    </message>
    <message>
        <source>the system cannot keep it as it was while another program changes it</source>
        <translation>das System kann sie nicht so behalten, wie sie war, während ein anderes Programm sie ändert</translation>
    </message>
    <message>
        <source>the file it was opened from can no longer be read, so the document is not whole</source>
        <translation>die Datei, aus der es geöffnet wurde, kann nicht mehr gelesen werden, daher ist das Dokument nicht vollständig</translation>
    </message>
</context>
<context>
    <name>framework::MessageRequest</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>mbar_main</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>Neu...</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Öffnen...</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Save As...</source>
        <translation>Speichern unter...</translation>
    </message>
    <message>
        <source>Revert...</source>
        <translation>Zurücksetzen...</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>Fenster schließen</translation>
    </message>
    <message>
        <source>Page Setup...</source>
        <translation>Seite einrichten...</translation>
    </message>
    <message>
        <source>Print...</source>
        <translation>Drucken...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Aus&amp;schneiden</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Einfügen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles auswählen</translation>
    </message>
    <message>
        <source>Select None</source>
        <translation>Nichts auswählen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Find...</source>
        <translation>Suchen...</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Weitersuchen</translation>
    </message>
    <message>
        <source>Find Previous</source>
        <translation>Rückwärts suchen</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>Alle ersetzen</translation>
    </message>
</context>
<context>
    <name>rbc_edocIO</name>
    <message>
        <source>“%1”</source>
        <translation>„%1“</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Which document do you want to edit?</source>
        <translation>Welches Dokument möchten Sie bearbeiten?</translation>
    </message>
    <message>
        <source>Select a New Document</source>
        <translation>Neues Dokument auswählen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Where do you want to save the document?</source>
        <translation>Wo möchten Sie das Dokument speichern?</translation>
    </message>
    <message>
        <source>Save a New Document</source>
        <translation>Neues Dokument speichern</translation>
    </message>
    <message>
        <source>The document could not be opened from %1: %2.</source>
        <translation>Das Dokument konnte nicht aus %1 geöffnet werden: %2.</translation>
    </message>
    <message>
        <source>The document could not be saved to %1: %2.</source>
        <translation>Das Dokument konnte nicht unter %1 gespeichert werden: %2.</translation>
    </message>
    <message>
        <source>The document was saved to %1, but its folder could not be synced: %2. A power cut could still bring back the old file.</source>
        <translation>Das Dokument wurde unter %1 gespeichert, sein Ordner konnte aber nicht auf den Datenträger geschrieben werden: %2. Nach einem Stromausfall könnte noch die alte Datei dort liegen.</translation>
    </message>
    <message>
        <source>The file %1 has changed on disk since it was opened. Save anyway?</source>
        <translation>Die Datei %1 wurde seit dem Öffnen auf dem Datenträger geändert. Trotzdem speichern?</translation>
    </message>
    <message>
        <source>The file %1 has changed on disk since it was opened: it is a link that now leads to “%2”. Save anyway?</source>
        <translation>Die Datei %1 wurde seit dem Öffnen auf dem Datenträger geändert: Sie ist eine Verknüpfung, die jetzt zu „%2“ führt. Trotzdem speichern?</translation>
    </message>
    <message>
        <source>The document could not be printed.</source>
        <translation>Das Dokument konnte nicht gedruckt werden.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The document could not be read whole from %1: %2. Only its start is shown, and it cannot be saved.</source>
        <translation>Das Dokument konnte nicht vollständig aus %1 gelesen werden: %2. Es wird nur sein Anfang angezeigt, und es kann nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Parts of the document could not be read from the disk: %1. Save it to %2 anyway, with “�” in place of every character that could not be read?</source>
        <translation>Teile des Dokuments konnten nicht von der Festplatte gelesen werden: %1. Trotzdem unter %2 speichern, mit „�“ an der Stelle jedes Zeichens, das nicht gelesen werden konnte?</translation>
    </message>
    <message>
        <source>Nothing keeps %1 as it was opened while it is open here: %2. It is too large to hold in memory, so it is read from the disk as it is needed. Another program may still add to its end, which changes nothing here; should one change what it held, you are told.</source>
        <translation>Nichts hält %1 so fest, wie es geöffnet wurde, solange es hier offen ist: %2. Es ist zu groß für den Arbeitsspeicher und wird darum bei Bedarf von der Festplatte gelesen. Ein anderes Programm darf weiter an sein Ende schreiben, das ändert hier nichts; ändert eines, was darin stand, werden Sie benachrichtigt.</translation>
    </message>
    <message>
        <source>The document can no longer be read from %1 as it was opened: %2. The parts of it not read recently now show as “�”, and Find does not see what was there. What you typed is kept: Save and Save As... can still save the document, with “�” for what was lost.</source>
        <translation>Das Dokument kann nicht mehr so aus %1 gelesen werden, wie es geöffnet wurde: %2. Die Teile, die nicht vor Kurzem gelesen wurden, zeigen jetzt „�“, und Suchen findet nicht, was dort stand. Was Sie eingegeben haben, bleibt erhalten: Mit „Speichern“ und „Speichern unter...“ lässt sich das Dokument weiterhin speichern, mit „�“ für das Verlorene.</translation>
    </message>
</context>
<context>
    <name>rbc_edocSrch</name>
    <message>
        <source>Replace All would need more memory than a document may take, so nothing was replaced.</source>
        <translation>Alle ersetzen bräuchte mehr Speicher, als ein Dokument belegen darf; daher wurde nichts ersetzt.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>wind_edocSrch</name>
    <message>
        <source>Search and Replace</source>
        <translation>Suchen und Ersetzen</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>wind_main</name>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
</context>
</TS>
