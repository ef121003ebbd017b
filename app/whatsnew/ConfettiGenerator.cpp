/*
 * Builds a set of small paper images and flies them over a widget as a short particle burst.
 * makeBurstLayer turns each piece of the shuffled list into a cell and hands the cells, with
 * copies of the clock and the random source, to a ConfettiBurstView, which therefore doesn't need
 * the generator afterwards. The view's timer calls tick, which advances the simulation to the
 * elapsed time, asks for a repaint and removes the view once the last piece is gone. The caller
 * must show the view.
 */
#include "app/whatsnew/ConfettiGenerator.h"

#include "app/whatsnew/SystemColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <numbers>

QSize Confetto::sizeOfShape(Shape shape) {
    switch (shape) {
    case Shape::rectangle: return {20, 13};
    case Shape::circle: return {12, 12};
    case Shape::string: return {20, 8};
    }
    return {};
}

QImage Confetto::image() const {
    const QSize size = sizeOfShape(shape);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Painting needs a real image; makeBurstLayer leaves out a cell whose image is null.
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    switch (shape) {
    case Shape::rectangle:
        painter.fillRect(bounds, color);
        break;
    case Shape::circle: {
        // A rounded square rather than a disc.
        const double radius = size.width() * 0.5 * 0.85;
        QPainterPath path;
        // With the 12-pixel size the radius is 5.1, just under the 6 that would make a full disc.
        path.addRoundedRect(bounds, radius, radius);
        painter.fillPath(path, color);
        break;
    }
    case Shape::string: {
        // A zigzag in three steps, drawn with a 3-point line.
        const double step = size.width() / 3.0;
        const double h = size.height();
        QPainterPath path(QPointF(0, h));
        path.lineTo(step, 0);
        path.lineTo(2 * step, h);
        path.lineTo(3 * step, 0);
        painter.strokePath(path, QPen(color, 3));
        break;
    }
    }
    return image;
}

ConfettiGenerator::ConfettiGenerator() {
    // The light values are used whatever the theme. The dereference relies on each name being in
    // the SystemColors table.
    for (const char* name : {"blue", "purple", "indigo", "teal", "pink", "orange", "yellow"})
        colors.append(*SystemColors::color(QString::fromLatin1(name), false));
    m_random = [](quint32 bound) { return QRandomGenerator::system()->bounded(bound); };
    m_clock = [] {
        // One timer serves all generators; a burst uses only differences between its readings, so
        // the starting moment doesn't matter.
        static QElapsedTimer timer = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return double(timer.nsecsElapsed()) / 1e9;
    };
}

const QList<Confetto>& ConfettiGenerator::confetti() {
    // Once the list is built, changes to colors, positions, shapes or the random source no longer
    // alter it. The defaults give 7 × 2 × 3 = 42 pieces.
    if (!m_confetti) {
        QList<Confetto> list;
        for (const QColor& color : colors)
            for (Confetto::Position position : positions)
                for (Confetto::Shape shape : shapes)
                    list.append(Confetto{color, shape, position});
        // Fisher–Yates.
        for (qsizetype i = list.size() - 1; i > 0; --i)
            list.swapItemsAt(i, qsizetype(m_random(quint32(i + 1))));
        m_confetti = std::move(list);
    }
    return *m_confetti;
}

ConfettiBurstView* ConfettiGenerator::makeBurstLayer(const QRect& frame, const QPointF& origin,
                                                     double emissionLongitude, double emissionRange,
                                                     QWidget* parent) {
    const QList<Confetto>& pieces = confetti();
    QList<ConfettiCell> cells;
    // The cells share 1800 births per second: 42 cells get about 42.9 each, which at a mean
    // multiplier of 1.75 over 0.165 s makes about 12 pieces per cell.
    const float birthRate = 1800.0f / float(pieces.size());
    for (const Confetto& confetto : pieces) {
        ConfettiCell cell;
        cell.confetto = confetto;
        cell.image = confetto.image();
        if (cell.image.isNull())
            continue;
        cell.birthRate = birthRate;
        cell.emissionLongitude = emissionLongitude;
        cell.emissionRange = emissionRange;
        cell.scale = confetto.position == Confetto::Position::background ? 0.75 : 1.0;
        cells.append(cell);
    }
    // The emitter sits 20 points above the origin (y downwards here).
    auto* view = new ConfettiBurstView(cells, QPointF(origin.x(), origin.y() - 20), m_clock, m_random, parent);
    // The simulation drops pieces according to the view's size, so the geometry must be set before
    // the first timer tick.
    view->setGeometry(frame);
    return view;
}

// ---- The burst

ConfettiBurstView::ConfettiBurstView(QList<ConfettiCell> cells, const QPointF& emitterPosition,
                                     ConfettiGenerator::Clock clock, ConfettiGenerator::RandomSource random,
                                     QWidget* parent)
    : QWidget(parent), m_cells(std::move(cells)), m_emitterPosition(emitterPosition), m_clock(std::move(clock)),
      m_random(std::move(random)) {
    setObjectName(QStringLiteral("ConfettiBurstView"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_pending = QList<double>(m_cells.size(), 0.0);
    m_startTime = m_clock ? m_clock() : 0;
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, &ConfettiBurstView::tick);
    m_timer->start();
}

double ConfettiBurstView::birthRateMultiplier(double seconds) {
    if (seconds < 0 || seconds >= birthDuration)
        return 0;
    // Falls in a straight line from 2: halfway through, at 0.0825 s, it is 1.75.
    return 2.0 - 0.5 * (seconds / birthDuration);
}

double ConfettiBurstView::velocityMultiplier(double seconds) {
    // Keyframes 1, 0.2, 0.1 at a tenth and a fifth of 3 s, eased out over the whole animation.
    const double x = std::clamp(seconds / 3.0, 0.0, 1.0);
    // Easing out makes the early part quick: at 0.15 s x is 0.05 and eased is 0.0975, so the
    // result is already down to 0.22.
    const double eased = 1.0 - (1.0 - x) * (1.0 - x);
    if (eased <= 0.1)
        return 1.0 + (0.2 - 1.0) * (eased / 0.1);
    if (eased <= 0.2)
        return 0.2 + (0.1 - 0.2) * ((eased - 0.1) / 0.1);
    return 0.1;
}

double ConfettiBurstView::uniform() {
    // A fraction from 0 to 1 in steps of a millionth.
    return double(m_random(1000001)) / 1000000.0;
}

void ConfettiBurstView::emit_(int cellIndex, double atSeconds) {
    const ConfettiCell& cell = m_cells.at(cellIndex);
    // The multiplier is applied once, at birth, so pieces born later start slower. velocityRange
    // counts to each side, 700 ± 200, while emissionRange is a full width with half of it to each
    // side.
    const double speed =
        (cell.velocity + cell.velocityRange * (2 * uniform() - 1)) * velocityMultiplier(atSeconds);
    const double direction = cell.emissionLongitude + cell.emissionRange * (uniform() - 0.5);
    Piece piece;
    piece.cell = cellIndex;
    piece.position = m_emitterPosition;
    // On screen y grows downwards: the emitter's upward angle is mirrored.
    piece.velocity = QPointF(speed * std::cos(direction), -speed * std::sin(direction));
    piece.angle = 2 * std::numbers::pi * uniform();
    piece.spin = cell.spin + cell.spinRange * (uniform() - 0.5);
    piece.tumblePhase = 2 * std::numbers::pi * uniform();
    piece.tumbleRate = 2 + 6 * uniform();
    piece.age = 0;
    m_pieces.append(piece);
    ++m_born;
}

void ConfettiBurstView::advanceTo(double seconds) {
    // Small steps keep births spread over the burst and flights smooth.
    while (m_time < seconds) {
        // The last step is cut short to end on the requested time; a time already passed runs no
        // step.
        const double dt = std::min(1.0 / 120.0, seconds - m_time);
        const double t = m_time;
        if (t < birthDuration) {
            const double multiplier = birthRateMultiplier(t);
            for (int i = 0; i < m_cells.size(); ++i) {
                // Births per step are fractions, 42.9 × 2 / 120 ≈ 0.71 at the start, so the
                // remainder is carried over to the next step.
                m_pending[i] += m_cells.at(i).birthRate * multiplier * dt;
                while (m_pending[i] >= 1.0) {
                    m_pending[i] -= 1.0;
                    emit_(i, t);
                }
            }
        }
        const double height = this->height();
        const double width = this->width();
        // Going backwards, removeAt shifts only pieces already handled, so none is skipped.
        for (qsizetype k = m_pieces.size() - 1; k >= 0; --k) {
            Piece& piece = m_pieces[k];
            const ConfettiCell& cell = m_cells.at(piece.cell);
            // The acceleration counts upwards, so subtracting a negative one raises y, which moves
            // the piece down the screen.
            piece.velocity.ry() -= cell.yAcceleration * dt;
            piece.position += piece.velocity * dt;
            piece.angle += piece.spin * dt;
            piece.tumblePhase += piece.tumbleRate * dt;
            piece.age += dt;
            const double margin = 20;
            // The top edge isn't tested, since a piece that flies out there can fall back into
            // view.
            const bool gone = piece.age > cell.lifetime || piece.position.y() > height + margin ||
                              piece.position.x() < -margin || piece.position.x() > width + margin;
            if (gone)
                m_pieces.removeAt(k);
        }
        m_time += dt;
    }
}

void ConfettiBurstView::render(QPainter& painter) const {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Background pieces first, so the foreground flies in front of them.
    for (const Confetto::Position layer : {Confetto::Position::background, Confetto::Position::foreground}) {
        for (const Piece& piece : m_pieces) {
            const ConfettiCell& cell = m_cells.at(piece.cell);
            if (cell.confetto.position != layer)
                continue;
            painter.save();
            painter.translate(piece.position);
            painter.rotate(piece.angle * 180.0 / std::numbers::pi);
            // The flat piece turning about its own axis.
            painter.scale(cell.scale * std::cos(piece.tumblePhase), cell.scale);
            // Drawing from minus half the size puts the image's centre on the piece's position, so
            // turning and scaling act about the centre.
            const QSizeF size = cell.image.size();
            painter.drawImage(QPointF(-size.width() / 2, -size.height() / 2), cell.image);
            painter.restore();
        }
    }
}

void ConfettiBurstView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter);
}

void ConfettiBurstView::tick() {
    advanceTo((m_clock ? m_clock() : 0) - m_startTime);
    update();
    // Before the first births the list is empty too, so the time check keeps the view from ending
    // at once.
    if (m_time > birthDuration && m_pieces.isEmpty()) {
        m_timer->stop();
        hide();
        // This runs inside the signal of the view's own timer, so the deletion is left to the
        // event loop.
        deleteLater();
    }
}
