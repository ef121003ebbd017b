#pragma once

#include "QuilleryKit/AppShell/ExternalPage.h"

#include <QObject>
#include <QUrl>

#include <functional>

// Opens the program's web pages (manual, help articles, release notes, tips, questions, the
// social page) in the user's browser, reports each opening as a usage event naming where the
// user came from, and notes when a help page was last opened (the rating rules read it).
//
// The launcher knows neither the desktop nor usage analytics: the application hands it the
// browser opener and the two recorders when it launches.
//
// Menu items and views name their page by the dynamic property "tag" (the page's raw value);
// buttons drawn as round help buttons carry the property "helpBezel" set to true.
//
// Main thread.
class ExternalURLLauncher : public QObject {
    Q_OBJECT
public:
    static inline const char* const TagProperty = "tag";
    static inline const char* const HelpBezelProperty = "helpBezel";

    using URLOpener = std::function<void(const QUrl&)>;
    using EventTracker = std::function<void(const QString& name, const QString& description,
                                            const QMap<QString, QString>& properties)>;
    using HelpDateRecorder = std::function<void()>;

    static ExternalURLLauncher& shared();

    void setURLOpener(URLOpener opener) { m_opener = std::move(opener); }
    void setEventTracker(EventTracker tracker) { m_tracker = std::move(tracker); }
    void setHelpDateRecorder(HelpDateRecorder recorder) { m_helpDateRecorder = std::move(recorder); }

    void open(ExternalPage page, const QString& source);
    // The raw value of a page; a value that is no page opens nothing.
    void open(int rawValue, const QString& source);
    // The page named by the sender's tag, with a source that describes the sender.
    Q_INVOKABLE void openWithTag(QObject* sender);
    // The answer to an alert's help button: the page of an alert that carries one (the property
    // "helpPage"), opened with the source "Alert".
    bool alertShowHelp(QObject* alert);

    // The source openWithTag reports for the sender; empty for a sender it does not take.
    static QString sourceForSender(const QObject* sender);

private:
    ExternalURLLauncher() = default;

    URLOpener m_opener;
    EventTracker m_tracker;
    HelpDateRecorder m_helpDateRecorder;
};
