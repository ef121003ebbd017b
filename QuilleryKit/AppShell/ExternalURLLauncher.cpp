/*
 * Leads each way of asking for a page (a code, a sender's tag, an alert's help button) to
 * open(ExternalPage), which calls the opener, the tracker and the help-date recorder in that
 * order. Each of the three may be unset and is then skipped without stopping the others.
 */
#include "QuilleryKit/AppShell/ExternalURLLauncher.h"

#include "QuilleryKit/Logging/Logger.h"

#include <QDebug>
#include <QVariant>

ExternalURLLauncher& ExternalURLLauncher::shared() {
    // Allocated once and never deleted, so no destructor runs while the process exits.
    static ExternalURLLauncher* launcher = new ExternalURLLauncher();
    return *launcher;
}

void ExternalURLLauncher::open(ExternalPage page, const QString& source) {
    const QUrl url(page.url(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return;
    if (m_opener)
        m_opener(url);
    const QString name = page.name();
    if (m_tracker) {
        m_tracker(QStringLiteral("Open External URL"), name,
                  {{QStringLiteral("Source"), source},
                   {QStringLiteral("Combined"), name + QStringLiteral(" (") + source + QStringLiteral(")")}});
    }
    // Matches "Help" and the "HelpArticle ..." names; WhatsNew, TipsAndTricks, FAQ and Twitter
    // leave the date alone.
    if (name.contains(QStringLiteral("help"), Qt::CaseInsensitive) && m_helpDateRecorder)
        m_helpDateRecorder();
}

void ExternalURLLauncher::open(int rawValue, const QString& source) {
    if (const std::optional<ExternalPage> page = ExternalPage::fromRawValue(rawValue))
        open(*page, source);
}

QString ExternalURLLauncher::sourceForSender(const QObject* sender) {
    if (!sender)
        return {};
    if (sender->inherits("QAction"))
        return QStringLiteral("Menu Item");
    // Must come before the QWidget test, because a button is a widget too and would be reported as
    // "NSView".
    if (sender->inherits("QAbstractButton"))
        return sender->property(HelpBezelProperty).toBool() ? QStringLiteral("Help Button")
                                                            : QStringLiteral("NSButton");
    if (sender->inherits("QWidget"))
        return QStringLiteral("NSView");
    return {};
}

void ExternalURLLauncher::openWithTag(QObject* sender) {
    const QString source = sourceForSender(sender);
    // A sender without a tag yields 0, which is no page, and so ends in the error below.
    const std::optional<ExternalPage> page =
        sender ? ExternalPage::fromRawValue(sender->property(TagProperty).toInt()) : std::nullopt;
    if (source.isEmpty() || !page) {
        QString description;
        QDebug(&description).nospace() << sender;
        QY_LOG(error, general,
               QStringLiteral("Failed to open external url because the sender is invalid: ") + description);
        return;
    }
    open(*page, source);
}

bool ExternalURLLauncher::alertShowHelp(QObject* alert) {
    if (!alert)
        return false;
    const QVariant value = alert->property("helpPage");
    const std::optional<ExternalPage> page =
        value.isValid() ? ExternalPage::fromRawValue(value.toInt()) : std::nullopt;
    if (!page)
        return false;
    open(*page, QStringLiteral("Alert"));
    // True means that a page was found and passed on, not that a browser showed it.
    return true;
}
