#include "app/RefreshPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

namespace norvane {

namespace {

// An arrowhead at `tip`, pointing along the tangent of a counter-clockwise arc
// around `centre` at angle `degrees` (Qt angles: 0 at three o'clock, counter-clockwise).
void DrawArrowHead(QPainter& painter, QPointF centre, double radius, double degrees)
{
    const double rad = qDegreesToRadians(degrees);
    const QPointF tip(centre.x() + radius * qCos(rad), centre.y() - radius * qSin(rad));
    // Tangent direction of a counter-clockwise arc in screen coordinates.
    const QPointF along(-qSin(rad), -qCos(rad));
    const QPointF across(qCos(rad), -qSin(rad));
    constexpr double kHeadLength = 2.8;
    constexpr double kHeadHalfWidth = 2.2;
    const QPointF point = tip + along * kHeadLength;
    const QPointF base = tip;
    QPolygonF head;
    head << point << base + across * kHeadHalfWidth << base - across * kHeadHalfWidth;
    painter.drawPolygon(head);
}

}  // namespace

QPixmap RefreshPicture(qreal devicePixelRatio)
{
    const int devicePixels = qRound(kRefreshPictureSizePixels * devicePixelRatio);
    QPixmap picture(devicePixels, devicePixels);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    // The painter draws in pixels; the pixmap's ratio scales them.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    // The page, its top right corner folded.
    QPainterPath page;
    page.moveTo(2.5, 0.5);
    page.lineTo(10.5, 0.5);
    page.lineTo(13.5, 3.5);
    page.lineTo(13.5, 15.5);
    page.lineTo(2.5, 15.5);
    page.closeSubpath();
    painter.setPen(QPen(QColor(120, 120, 120), 1.0));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    painter.drawLine(QPointF(10.5, 0.5), QPointF(10.5, 3.5));
    painter.drawLine(QPointF(10.5, 3.5), QPointF(13.5, 3.5));

    // Two green arrows chasing each other around the middle of the page.
    const QColor green(0, 150, 40);
    const QPointF centre(8.0, 9.0);
    constexpr double kRadius = 3.4;
    const QRectF circle(centre.x() - kRadius, centre.y() - kRadius, 2 * kRadius, 2 * kRadius);
    constexpr int kQtAngleUnitsPerDegree = 16;
    constexpr double kArcStartDegrees[] = {20.0, 200.0};
    constexpr double kArcSpanDegrees = 120.0;
    painter.setPen(QPen(green, 1.6, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    for (double start : kArcStartDegrees) {
        painter.drawArc(circle, static_cast<int>(start * kQtAngleUnitsPerDegree),
                        static_cast<int>(kArcSpanDegrees * kQtAngleUnitsPerDegree));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    for (double start : kArcStartDegrees) {
        DrawArrowHead(painter, centre, kRadius, start + kArcSpanDegrees);
    }
    painter.end();
    return picture;
}

}  // namespace norvane
