/*
 * Shows the what's-new sheet: a title, a list of feature rows, and buttons for release notes,
 * feedback, rating and closing. The constructor builds the widgets with an empty list of zero
 * height; loadContent must then run to fill the rows, size the list and decide whether the rating
 * button appears. A click on that button passes through eventFilter, which notes where the mouse
 * was released, then rate, which has celebrate fire confetti from there and goes on to the review
 * prompt.
 */
#include "app/whatsnew/WhatsNewWindowController.h"

#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/AppShell/Version.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "app/AppSession.h"
#include "app/feedback/QYFeedbackWindowController.h"
#include "app/whatsnew/ConfettiGenerator.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AnalyticsManager.h"
#include "services/RequestReviewController.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <numbers>

using namespace std::chrono_literals;

// ---- Rows

WhatsNewTableCellView::WhatsNewTableCellView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(14);
    m_featureImageView = new QLabel(this);
    m_featureImageView->setFixedSize(40, 40);
    m_featureImageView->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_featureImageView, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_titleLabel = new QLabel(this);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_detailsLabel = new QLabel(this);
    m_detailsLabel->setWordWrap(true);
    // The stretches above and below keep the texts centred in the row when they need less than its
    // height.
    texts->addStretch(1);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_detailsLabel);
    texts->addStretch(1);
    layout->addLayout(texts, 1);
}

void WhatsNewTableCellView::configure(const WhatsNewFeature& feature, const QColor& tint) {
    m_featureImageView->setPixmap(SymbolImage::pixmap(feature.imageName, 32, tint, devicePixelRatioF()));
    m_titleLabel->setText(feature.title);
    m_detailsLabel->setText(feature.details);
}

void WhatsNewTableCellView::configureAsRating() {
    m_featureImageView->setPixmap(
        SymbolImage::pixmap(QStringLiteral("star.fill"), 32, QColor::fromRgb(0xFF9500), devicePixelRatioF()));
    m_titleLabel->setText(QYLocalizedString("If you have a moment…"));
    m_detailsLabel->setText(QYLocalizedString("We are thrilled that Quillery has been part of your adventure. If you "
                                              "want, you can leave a rating or review on the App Store."));
}

// ---- Sheet

WhatsNewWindowController::WhatsNewWindowController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WhatsNewWindowController"));
    // Looked up on each call, so rows built after a theme change get the new accent; without a
    // current theme a fixed blue is used.
    m_accentColor = [] {
        const std::shared_ptr<Theme> theme = AppSession::shared().themeManager().currentTheme();
        return theme ? theme->controlAccentColor().toQColor() : QColor::fromRgb(0x007AFF);
    };
    buildInterface();
    // The title, from the versions.
    const QString title = titleForVersions(Environment::appVersion(), Environment::whatsNewContentVersion());
    m_titleLabel->setText(title);
    setWindowTitle(title);
}

WhatsNewWindowController::~WhatsNewWindowController() {
    // leaveFeedback creates this window without a parent, so Qt doesn't delete it along with the
    // dialog; if it was never created, deleting the null pointer does nothing.
    delete m_feedbackViewController.data();
}

QString WhatsNewWindowController::titleForVersions(const Version& appVersion, const Version& releaseVersion) {
    // The number appears only if the content belongs to the running version: app 2.1 with content
    // for 2.0 gets the plain title.
    if (appVersion == releaseVersion)
        return QYLocalizedString("What’s New in Quillery %1").arg(releaseVersion.asString());
    return QYLocalizedString("What’s New in Quillery");
}

void WhatsNewWindowController::buildInterface() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel);

    m_tableView = new QListWidget(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setFixedWidth(520);
    // Stays at zero until loadContent knows the number of rows.
    m_tableView->setFixedHeight(0);
    m_tableView->viewport()->setAutoFillBackground(false);
    m_tableView->setAutoFillBackground(false);
    layout->addWidget(m_tableView);

    auto* buttons = new QHBoxLayout();
    auto* showAllButton = new QPushButton(QYLocalizedString("Release Notes"), this);
    showAllButton->setObjectName(QStringLiteral("showAll"));
    connect(showAllButton, &QPushButton::clicked, this, [this, showAllButton] { showAll(showAllButton); });
    auto* feedbackButton = new QPushButton(QYLocalizedString("Leave Feedback…"), this);
    feedbackButton->setObjectName(QStringLiteral("leaveFeedback"));
    connect(feedbackButton, &QPushButton::clicked, this, [this, feedbackButton] { leaveFeedback(feedbackButton); });
    m_rateButton = new QPushButton(QYLocalizedString("Rate Quillery"), this);
    m_rateButton->setObjectName(QStringLiteral("rate"));
    m_rateButton->setVisible(false);
    // The filter sees the mouse release before the button turns it into a click, so rate already
    // finds the position.
    m_rateButton->installEventFilter(this);
    connect(m_rateButton, &QPushButton::clicked, this, [this] { rate(m_rateButton); });
    auto* closeButton = new QPushButton(QYLocalizedString("Continue"), this);
    closeButton->setObjectName(QStringLiteral("dismiss"));
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, [this, closeButton] { dismiss(closeButton); });
    buttons->addWidget(showAllButton);
    buttons->addWidget(feedbackButton);
    buttons->addStretch(1);
    buttons->addWidget(m_rateButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    // The dialog takes its size from the layout, so it resizes by itself when loadContent changes
    // the list height or shows the rating button.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The confetti fly above everything else in the sheet.
    m_celebrationView = new QWidget(this);
    // This view isn't in the layout, so celebrate has to give it its geometry; created last, it
    // lies above its siblings, and mouse events pass through to them.
    m_celebrationView->setObjectName(QStringLiteral("celebrationView"));
    m_celebrationView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_celebrationView->setAttribute(Qt::WA_NoSystemBackground);
}

void WhatsNewWindowController::loadContent(bool showAppRatings) {
    m_showAppRatings = showAppRatings;
    WhatsNewViewModel model(showAppRatings, m_resourcePath);
    m_contentAreaHeight = rowHeight * int(model.rows.size());
    m_viewModel = model;
    m_tableView->clear();
    // The window's own background decides: a lightness under one half counts as dark and picks the
    // dark tint values.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    for (const WhatsNewViewModel::Row& row : model.rows) {
        auto* item = new QListWidgetItem(m_tableView);
        item->setSizeHint(QSize(0, rowHeight));
        auto* cell = new WhatsNewTableCellView(m_tableView);
        if (const auto* feature = std::get_if<WhatsNewFeature>(&row)) {
            cell->setObjectName(QStringLiteral("WhatsNewTableCellView"));
            cell->configure(*feature, feature->color(dark, m_accentColor));
        } else {
            cell->setObjectName(QStringLiteral("AppRatingsTableCellView"));
            cell->configureAsRating();
        }
        m_tableView->setItemWidget(item, cell);
    }
    // Five rows show at once; more scroll.
    m_tableView->setFixedHeight(qMin(m_contentAreaHeight, rowHeight * 5) + 2 * m_tableView->frameWidth());
    // A failed load gives no rows, and then the button stays hidden even if ratings were asked
    // for.
    m_rateButton->setVisible(showAppRatings && !model.rows.isEmpty());
}

RequestReviewController* WhatsNewWindowController::requestReviewController() {
    // Created on the first rating and kept, so later ratings ask the same object whether it is
    // still waiting.
    if (!m_requestReviewController)
        m_requestReviewController = new RequestReviewController(this);
    return m_requestReviewController;
}

bool WhatsNewWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_rateButton) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_mouseUpX = m_rateButton->mapTo(this, static_cast<QMouseEvent*>(event)->position()).x();
        } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            // A key has no position, so an older mouse spot is dropped and the confetti start from
            // the button's centre.
            m_mouseUpX.reset();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void WhatsNewWindowController::rate(QObject* sender) {
    m_didRate = true;
    if (auto* control = qobject_cast<QWidget*>(sender))
        celebrate(control);
    // The spot belongs to this click alone; a later call without a mouse release must not reuse
    // it.
    m_mouseUpX.reset();
    RequestReviewController* review = requestReviewController();
    // While an earlier prompt is pending no second one is asked for; the confetti and m_didRate
    // come before this check.
    if (review->isWaiting())
        return;
    // The callback captures nothing of the dialog, so it can still run after the sheet is gone.
    review->presentNativePromptWithFallback([](bool native) {
        AppSession::shared().analyticsManager().track(
            AnalyticsName::WriteReview, QStringLiteral("WhatsNew"),
            {{QStringLiteral("native"), native ? QStringLiteral("YES") : QStringLiteral("NO")}});
    });
}

void WhatsNewWindowController::celebrate(QWidget* from) {
    if (!from || !from->parentWidget())
        return;
    const QRect frame = from->geometry();
    // geometry() is in the coordinates of the button's parent, so the mapping starts from the
    // parent.
    QPointF point = from->parentWidget()->mapTo(this, QPointF(frame.center().x(), frame.bottom()));
    // Only x follows the mouse; y stays at the button's lower edge.
    if (m_mouseUpX)
        point.setX(*m_mouseUpX);
    celebrate(point);
}

void WhatsNewWindowController::celebrate(const QPointF& at) {
    // One burst per window: further ratings skip the confetti.
    if (m_didCelebrate)
        return;
    m_celebrationView->setGeometry(rect());
    ConfettiGenerator generator;
    // The angle of 0.6π is 108°, up and slightly to the left, and the range of π/4 spreads it from
    // 85.5° to 130.5°. The local generator may go out of scope, since the burst has its own clock
    // and random source.
    ConfettiBurstView* burst = generator.makeBurstLayer(m_celebrationView->rect(), at, 0.6 * std::numbers::pi,
                                                        std::numbers::pi / 4, m_celebrationView);
    burst->show();
    m_celebrationView->show();
    m_celebrationView->raise();
    m_didCelebrate = true;
    // The dialog can be deleted within that second; the guarded pointer then reads null.
    QPointer<WhatsNewWindowController> self(this);
    platform::MainQueue::asyncAfter(1000ms, [self] {
        if (self)
            self->m_celebrationView->raise();
    });
}

void WhatsNewWindowController::leaveFeedback(QObject*) {
    // Reused while it exists, so repeated clicks don't create a second window.
    if (!m_feedbackViewController)
        m_feedbackViewController = new QYFeedbackWindowController();
    m_feedbackViewController->showWindow();
}

void WhatsNewWindowController::showAll(QObject*) {
    m_didOpenLink = true;
    ExternalURLLauncher::shared().open(ExternalPage(ExternalPage::WhatsNew), QStringLiteral("Whats New Window"));
}

// The code 1 is QDialog::Accepted, so done(1) also emits accepted().
void WhatsNewWindowController::dismiss(QObject*) {
    // A sheet ends with code 1; a window closes as with its close button.
    if (isModal() || windowModality() != Qt::NonModal)
        done(1);
    else
        close();
}
