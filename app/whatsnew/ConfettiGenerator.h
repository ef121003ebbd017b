#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// One kind of paper piece: a colour, a shape and whether it flies in front or behind.
struct Confetto {
    enum class Shape { rectangle, circle, string };
    enum class Position { foreground, background };

    QColor color;
    Shape shape = Shape::rectangle;
    Position position = Position::foreground;

    // The piece's size in pixels: rectangle 20 × 13, circle 12 × 12, string (a zigzag) 20 × 8.
    static QSize sizeOfShape(Shape shape);
    // The piece drawn in its colour; a null image when it cannot be made.
    QImage image() const;

    friend bool operator==(const Confetto&, const Confetto&) = default;
};

class ConfettiBurstView;

// Makes a short burst of confetti: every colour with every position and shape once, in random
// order, each emitted as its own stream for a fraction of a second.
class ConfettiGenerator {
public:
    // A whole number from 0 up to (not including) `bound`.
    using RandomSource = std::function<quint32(quint32 bound)>;
    // Seconds since some fixed moment.
    using Clock = std::function<double()>;

    ConfettiGenerator();

    QList<QColor> colors;
    QList<Confetto::Position> positions{Confetto::Position::foreground, Confetto::Position::background};
    QList<Confetto::Shape> shapes{Confetto::Shape::rectangle, Confetto::Shape::circle, Confetto::Shape::string};

    void setRandomSource(RandomSource random) { m_random = std::move(random); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Built on first use (shuffled), the same list afterwards.
    const QList<Confetto>& confetti();

    // An overlay on `parent` covering `frame` that bursts from `origin` (in the overlay's
    // coordinates, y downwards) towards `emissionLongitude` (radians, counter-clockwise from the
    // right, as seen on screen) spread over `emissionRange`. The overlay runs by itself and goes
    // when its last piece has left it.
    ConfettiBurstView* makeBurstLayer(const QRect& frame, const QPointF& origin, double emissionLongitude,
                                      double emissionRange, QWidget* parent);

private:
    RandomSource m_random;
    Clock m_clock;
    std::optional<QList<Confetto>> m_confetti;
};

// The emitter's parameters per stream, and what the overlay does with them.
struct ConfettiCell {
    Confetto confetto;
    QImage image;
    double birthRate = 0; // per second
    double lifetime = 100;
    double velocity = 700;
    double velocityRange = 200;
    double emissionLongitude = 0;
    double emissionRange = 0;
    double spin = 4;
    double spinRange = 8;
    double yAcceleration = -200; // upwards positive, as the emitter sees it
    double scale = 1;
};

// The simulated emitter: births while the birth-rate animation runs (2 to 1.5 times the cells'
// rate over 0.165 s), each piece flying with its cell's velocity (scaled by the velocity
// animation: 1, 0.2, 0.1 at 0, 0.3 and 0.6 s, easing out), falling, spinning and tumbling. Pieces
// that leave the overlay at the sides or the bottom are dropped.
class ConfettiBurstView : public QWidget {
    Q_OBJECT
public:
    ConfettiBurstView(QList<ConfettiCell> cells, const QPointF& emitterPosition, ConfettiGenerator::Clock clock,
                      ConfettiGenerator::RandomSource random, QWidget* parent = nullptr);

    const QList<ConfettiCell>& cells() const { return m_cells; }
    QPointF emitterPosition() const { return m_emitterPosition; }
    // Moves the simulation to `seconds` after the burst began (never backwards).
    void advanceTo(double seconds);
    int pieceCount() const { return int(m_pieces.size()); }
    int bornCount() const { return m_born; }
    // Draws the current pieces (the paint event does the same).
    void render(QPainter& painter) const;

    static constexpr double birthDuration = 0.165;
    static double birthRateMultiplier(double seconds);
    static double velocityMultiplier(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Piece {
        int cell;
        QPointF position;
        QPointF velocity; // points per second, y downwards
        double angle;
        double spin;
        double tumblePhase;
        double tumbleRate;
        double age;
    };
    double uniform();
    void emit_(int cellIndex, double atSeconds);
    void tick();

    QList<ConfettiCell> m_cells;
    QPointF m_emitterPosition;
    ConfettiGenerator::Clock m_clock;
    ConfettiGenerator::RandomSource m_random;
    double m_startTime = 0;
    double m_time = 0;
    QList<double> m_pending; // fractional births per cell
    QList<Piece> m_pieces;
    int m_born = 0;
    QTimer* m_timer = nullptr;
};
