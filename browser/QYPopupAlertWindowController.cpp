/*
 * Shows one short notice at a time in a floating panel that is built on first use and then reused.
 * Both ways of asking fill the picture and the title, then open() places the panel on a screen and
 * starts a timer, and close() fades it out. A single in-progress flag spans that whole run, and
 * requests arriving meanwhile leave the panel as it is.
 */
#include "browser/QYPopupAlertWindowController.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The panel's rounded, translucent background.
class PopupPanel : public QWidget {
public:
    PopupPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
        // Without a translucent window the corners outside the rounded rectangle would be painted
        // as an opaque square.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Clicks go through to whatever lies under the notice.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(200, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 40, 40, 200));
        painter.drawRoundedRect(rect(), 20, 20);
    }
};

} // namespace

QYPopupAlertWindowController::QYPopupAlertWindowController(QObject* parent) : QObject(parent) {}

// The panel is a top-level widget without a parent, so it is deleted here; the QPointer is null if
// it was never built or is already gone.
QYPopupAlertWindowController::~QYPopupAlertWindowController() {
    delete m_window;
}

QString QYPopupAlertWindowController::title() const {
    return m_titleField ? m_titleField->text() : QString();
}

bool QYPopupAlertWindowController::prepareWindow() {
    if (m_window)
        return true;
    // Widgets need a QApplication; under a plain QCoreApplication, or none, the request is dropped
    // instead of creating one.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    m_window = new PopupPanel();
    m_window->setObjectName(QStringLiteral("QYPopupAlertWindowController"));
    m_imageView = new QLabel(m_window);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setFixedSize(100, 100);
    m_titleField = new QLabel(m_window);
    m_titleField->setAlignment(Qt::AlignCenter);
    QFont font = m_titleField->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    m_titleField->setFont(font);
    QPalette palette = m_titleField->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 230));
    m_titleField->setPalette(palette);
    auto* layout = new QVBoxLayout(m_window);
    layout->addStretch();
    layout->addWidget(m_imageView, 0, Qt::AlignHCenter);
    layout->addWidget(m_titleField);
    layout->addStretch();
    return true;
}

void QYPopupAlertWindowController::showWithTitle(const QString& title, const QPixmap& image) {
    // The flag is tested first, so a request during a running notice changes neither its picture
    // nor its title.
    if (m_inProgress || !prepareWindow())
        return;
    const QColor tint(255, 255, 255, 230);
    // A given image is fitted into the 100 by 100 label with its proportions kept: 200 by 100
    // becomes 100 by 50.
    m_imageView->setPixmap(
        image.isNull()
            ? SymbolImage::pixmap(QStringLiteral("AppMenubar"), 100, tint, m_window->devicePixelRatioF())
            : image.scaled(m_imageView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_titleField->setText(title);
    open();
}

void QYPopupAlertWindowController::showWithTitle(const QString& title, const QString& symbolName) {
    if (m_inProgress || !prepareWindow())
        return;
    m_imageView->setPixmap(
        SymbolImage::pixmap(symbolName, 44, QColor(255, 255, 255, 230), m_window->devicePixelRatioF()));
    m_titleField->setText(title);
    open();
}

// On a 1920 by 1080 screen at (0, 0) a 200 by 200 panel gets x = 860; its bottom is 1080 - 140 =
// 940, so y = 740.
QPoint QYPopupAlertWindowController::originOnScreen(const QRect& screen, const QSize& window) {
    // Bottom edge at 13 % of the screen's height, in the screen's top-down coordinates.
    const int x = screen.x() + (screen.width() - window.width()) / 2;
    const int bottom = screen.y() + screen.height() - qRound(screen.height() * BottomFraction);
    return QPoint(x, bottom - window.height());
}

void QYPopupAlertWindowController::open() {
    // Stays set until the fade has finished, 1150 + 500 ms later with the present constants.
    m_inProgress = true;
    // The active screen: the one of the window in front, else the one under the pointer.
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow())
        screen = active->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen ? screen->geometry() : QRect();
    m_window->move(originOnScreen(geometry, m_window->size()));
    // The previous fade left the opacity at 0, so a reused panel would stay invisible without
    // this.
    m_window->setWindowOpacity(1.0);
    m_window->show();
    m_window->raise();
    QPointer<QYPopupAlertWindowController> self = this;
    QTimer::singleShot(VisibleMilliseconds, this, [self] {
        if (self)
            self->close();
    });
}

void QYPopupAlertWindowController::close() {
    auto* fade = new QPropertyAnimation(m_window, "windowOpacity", this);
    fade->setDuration(FadeOutMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // The flag is cleared after hiding, so the next notice starts from a hidden panel.
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        if (m_window)
            m_window->hide();
        m_inProgress = false;
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
