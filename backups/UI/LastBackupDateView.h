#pragma once

#include <QDateTime>
#include <QLabel>

#include <optional>

class QTimer;

// The date of the last backup as the Advanced preferences show it: "Never" without one, else how
// long ago ("5 min, 3 sec ago"), kept current every second while shown; the tooltip gives the
// date with the short date and medium time.
class LastBackupDateView : public QLabel {
    Q_OBJECT
public:
    explicit LastBackupDateView(const std::optional<QDateTime>& date = std::nullopt,
                                QWidget* parent = nullptr);

    std::optional<QDateTime> date() const { return m_date; }
    void setDate(const std::optional<QDateTime>& date);

    // "5 min, 3 sec": the two largest units of the time between the dates.
    static QString relativeText(const QDateTime& date, const QDateTime& now);
    // Fills text and tooltip for `now`; the timer calls it with the current time.
    void refresh(const QDateTime& now = QDateTime::currentDateTimeUtc());

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<QDateTime> m_date;
    QTimer* m_timer;
};
