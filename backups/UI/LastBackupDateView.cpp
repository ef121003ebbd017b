/*
 * Turns an optional date into a label text that ages by itself. refresh() is the one place that
 * sets text and tooltip; the constructor, setDate(), showEvent() and the timer all lead to it. The
 * timer runs only between showEvent() and hideEvent(), so a hidden label does no work.
 */
#include "backups/UI/LastBackupDateView.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "backups/BackupDateFormatting.h"

#include <QTimer>

LastBackupDateView::LastBackupDateView(const std::optional<QDateTime>& date, QWidget* parent)
    : QLabel(parent), m_date(date), m_timer(new QTimer(this)) {
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

void LastBackupDateView::setDate(const std::optional<QDateTime>& date) {
    m_date = date;
    refresh();
}

QString LastBackupDateView::relativeText(const QDateTime& date, const QDateTime& now) {
    // A date later than `now` counts as 0 seconds, so it reads "0 sec" and not a negative time.
    qint64 seconds = std::max<qint64>(0, date.secsTo(now));
    struct Unit {
        qint64 seconds;
        const char* singular;
        const char* plural;
    };
    static const Unit units[] = {
        {31536000, "%d yr", "%d yr"}, {2592000, "%d mo", "%d mo"}, {604800, "%d wk", "%d wk"},
        {86400, "%d day", "%d days"}, {3600, "%d hr", "%d hr"},    {60, "%d min", "%d min"},
        {1, "%d sec", "%d sec"},
    };
    QStringList parts;
    for (const Unit& unit : units) {
        // Works from the largest unit down: 303 s gives 5 min with 3 s left, so "5 min, 3 sec".
        // With 0 s no unit has a count, and the last one is let through to give "0 sec".
        const qint64 count = seconds / unit.seconds;
        if (count > 0 || (parts.isEmpty() && unit.seconds == 1)) {
            parts.append(QYLocalizedString(count == 1 ? unit.singular : unit.plural)
                             .replace(QStringLiteral("%d"), QString::number(count)));
            seconds -= count * unit.seconds;
        } else if (!parts.isEmpty()) {
            break; // only neighbouring units: "1 hr, 5 sec" would read oddly
        }
        if (parts.size() == 2)
            break;
    }
    return parts.join(QStringLiteral(", "));
}

void LastBackupDateView::refresh(const QDateTime& now) {
    if (!m_date) {
        setText(QYLocalizedString("Never", "No last backup."));
        setToolTip(QYLocalizedString("No backups.", "Tooltip"));
        return;
    }
    setText(relativeText(*m_date, now) + QYLocalizedString(" ago", "e.g. X sec ago"));
    setToolTip(backupdates::shortDateMediumTime(*m_date));
}

void LastBackupDateView::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // The text may be stale, as the timer stands still while hidden, and its first tick comes a
    // second later.
    refresh();
    m_timer->start();
}

void LastBackupDateView::hideEvent(QHideEvent* event) {
    m_timer->stop();
    QLabel::hideEvent(event);
}
