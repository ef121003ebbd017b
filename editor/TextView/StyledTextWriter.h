#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

// Writes coloured text in the forms other programs read from the clipboard: RTF (what word
// processors and mail take), HTML (what browsers, and Linux programs without an RTF reader, take)
// and plain text. One font for the whole text; each run has its own foreground colour.
class StyledTextWriter {
public:
    struct Run {
        QString text;
        QColor color; // invalid: the reader's default colour
    };

    StyledTextWriter(const QString& fontFamily, double pointSize);

    // Adds text after what is there; a run of the same colour as the last one joins it.
    void append(const QString& text, const QColor& color);
    const QList<Run>& runs() const { return m_runs; }

    QByteArray rtf() const;
    QString html() const;
    QString plainText() const;

private:
    QString m_fontFamily;
    double m_pointSize;
    QList<Run> m_runs;
};
