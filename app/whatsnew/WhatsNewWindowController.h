#pragma once

#include "app/feedback/QYFeedbackWindowController.h"
#include "app/whatsnew/WhatsNewViewModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class ConfettiGenerator;
class QLabel;
class QListWidget;
class QPushButton;
class RequestReviewController;

// A row of the sheet: a tinted symbol, a title and a short text.
class WhatsNewTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewTableCellView(QWidget* parent = nullptr);
    void configure(const WhatsNewFeature& feature, const QColor& tint);
    void configureAsRating();
    QLabel* featureImageView() const { return m_featureImageView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* detailsLabel() const { return m_detailsLabel; }

private:
    QLabel* m_featureImageView;
    QLabel* m_titleLabel;
    QLabel* m_detailsLabel;
};

// The what's-new sheet: the release's features, optionally an invitation to rate, and buttons to
// rate, to leave feedback, to read the full release notes and to close.
class WhatsNewWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int rowHeight = 75;

    explicit WhatsNewWindowController(QWidget* parent = nullptr);
    ~WhatsNewWindowController() override;

    void loadContent(bool showAppRatings);
    // Where the rows come from (tests).
    void setResourcePath(const QString& path) { m_resourcePath = path; }
    // The accent colour for rows without a known tint (the current theme's unless set).
    void setAccentColorProvider(std::function<QColor()> accent) { m_accentColor = std::move(accent); }

    bool didOpenLink() const { return m_didOpenLink; }
    bool didRate() const { return m_didRate; }
    bool didCelebrate() const { return m_didCelebrate; }
    bool showsAppRatings() const { return m_showAppRatings; }
    const std::optional<WhatsNewViewModel>& viewModel() const { return m_viewModel; }
    int contentAreaHeight() const { return m_contentAreaHeight; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QListWidget* tableView() const { return m_tableView; }
    QWidget* celebrationView() const { return m_celebrationView; }
    QPushButton* rateButton() const { return m_rateButton; }
    RequestReviewController* requestReviewController();
    QYFeedbackWindowController* feedbackViewController() const { return m_feedbackViewController; }

    // The title for an application version: with the release's short version when they match.
    static QString titleForVersions(const class Version& appVersion, const class Version& releaseVersion);

    Q_INVOKABLE void rate(QObject* sender = nullptr);
    Q_INVOKABLE void leaveFeedback(QObject* sender = nullptr);
    Q_INVOKABLE void showAll(QObject* sender = nullptr);
    Q_INVOKABLE void dismiss(QObject* sender = nullptr);
    // One burst per window, from the control's bottom centre (or the pointer's x after a click).
    void celebrate(QWidget* from);
    void celebrate(const QPointF& at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildInterface();

    QString m_resourcePath = WhatsNewViewModel::defaultResourcePath;
    std::function<QColor()> m_accentColor;
    std::optional<WhatsNewViewModel> m_viewModel;
    int m_contentAreaHeight = 0;
    bool m_showAppRatings = false;
    bool m_didCelebrate = false;
    bool m_didOpenLink = false;
    bool m_didRate = false;
    QLabel* m_titleLabel = nullptr;
    QListWidget* m_tableView = nullptr;
    QWidget* m_celebrationView = nullptr;
    QPushButton* m_rateButton = nullptr;
    RequestReviewController* m_requestReviewController = nullptr;
    QPointer<QYFeedbackWindowController> m_feedbackViewController;
    // The pointer's x (window coordinates) of the left-button release being handled, if any.
    std::optional<double> m_mouseUpX;
};
