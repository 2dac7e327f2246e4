// Draws the program's toolbar and window pictures (32 x 32 PNG) into a folder. Run by hand when a
// picture changes; the pictures are kept in ui/icons and compiled in as resources.
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// Every picture uses these five colours or shades of them made with darker and lighter.
const QColor Blue(40, 110, 200);
const QColor Green(40, 150, 70);
const QColor Red(200, 50, 50);
const QColor Orange(230, 130, 30);
const QColor Grey(90, 90, 100);

// Round caps and joins keep line ends and corners soft at 32 px.
QPen pen(const QColor& c, double w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void tick(QPainter& p, const QColor& c)
{
    p.setPen(pen(c, 4.5));
    p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)}));
}

// inset is the distance from each edge, e.g. 10 draws the diagonals from (10,10) to (22,22) and
// from (22,10) to (10,22).
void cross(QPainter& p, const QColor& c, double inset, double width)
{
    p.setPen(pen(c, width));
    p.drawLine(QPointF(inset, inset), QPointF(32 - inset, 32 - inset));
    p.drawLine(QPointF(32 - inset, inset), QPointF(inset, 32 - inset));
}

void disc(QPainter& p, const QColor& c)
{
    p.setPen(pen(c.darker(130), 1.5));
    p.setBrush(c);
    p.drawEllipse(QRectF(2, 2, 28, 28));
}

// The cap is a quarter of the height, e.g. 6 for a height of 24. The side path starts and ends on
// the cap's middle line and runs along the lower half of a bottom ellipse. The lighter top ellipse
// is drawn last, over the open top of the side path.
void cylinder(QPainter& p, QRectF r, const QColor& c)
{
    p.setPen(pen(c.darker(140), 1.5));
    p.setBrush(c);
    const double cap = r.height() / 4;
    QPainterPath body;
    body.moveTo(r.left(), r.top() + cap / 2);
    body.lineTo(r.left(), r.bottom() - cap / 2);
    // Starting at 180 degrees and sweeping 180 traces the lower half of the ellipse from the left
    // edge to the right edge.
    body.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
    body.lineTo(r.right(), r.top() + cap / 2);
    p.drawPath(body);
    p.setBrush(c.lighter(130));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
}

void arrowRight(QPainter& p, double x, double y, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A triangle 9 wide and 14 tall with its tip at x + 9.
    p.drawPolygon(QPolygonF({QPointF(x, y - 7), QPointF(x + 9, y), QPointF(x, y + 7)}));
}

void arrowLeft(QPainter& p, double x, double y, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The mirror image of arrowRight: its tip is at x and its base at x + 9.
    p.drawPolygon(QPolygonF({QPointF(x + 9, y - 7), QPointF(x, y), QPointF(x + 9, y + 7)}));
}

void gear(QPainter& p, const QColor& c)
{
    QPainterPath path;
    const int teeth = 8;
    // There are 16 arcs of pi/8 each, alternating between radius 14 and 10.5. Moving to each new
    // start point adds the radial edge between the two radii, and that is what forms the teeth.
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i * M_PI) / teeth;
        const double a1 = ((i + 1) * M_PI) / teeth;
        const double r = (i % 2 == 0) ? 14 : 10.5;
        const QPointF p0(16 + r * std::cos(a0), 16 + r * std::sin(a0));
        const QPointF p1(16 + r * std::cos(a1), 16 + r * std::sin(a1));
        if (i == 0) {
            path.moveTo(p0);
        } else {
            path.lineTo(p0);
        }
        path.lineTo(p1);
    }
    path.closeSubpath();
    path.addEllipse(QPointF(16, 16), 4.5, 4.5);
    // With odd-even filling, the centre circle added to the same path is left as a hole.
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(pen(c.darker(140), 1.2));
    p.setBrush(c);
    p.drawPath(path);
}

const std::map<std::string, std::function<void(QPainter&)>>& art()
{
    // The map is built on first use. Each key becomes a file name, and the std::map order sets the
    // order in which files are written.
    static const std::map<std::string, std::function<void(QPainter&)>> pictures = {
        {"wizard", [](QPainter& p) {
             cylinder(p, QRectF(3, 4, 16, 24), Blue);
             arrowRight(p, 21, 16, Green);
             p.setPen(pen(Green, 4));
             // The shaft runs from inside the cylinder to the arrow's base at 21, joining the two.
             p.drawLine(QPointF(16, 16), QPointF(22, 16));
         }},
        {"selectvar", [](QPainter& p) {
             p.setPen(pen(Grey, 1.5));
             p.setBrush(Qt::white);
             p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
             for (int row = 0; row < 3; ++row) {
                 const double y = 9 + row * 7;
                 // The middle row is grey and has no tick, so only rows 0 and 2 appear checked.
                 p.setPen(pen(row == 1 ? Grey : Green, 2.5));
                 if (row != 1) {
                     p.drawPolyline(QPolygonF({QPointF(6, y), QPointF(8, y + 2), QPointF(11, y - 2)}));
                 }
                 p.setPen(pen(Grey, 2));
                 p.drawLine(QPointF(14, y), QPointF(26, y));
             }
         }},
        {"setup", [](QPainter& p) { gear(p, Grey); }},
        {"help", [](QPainter& p) {
             disc(p, Blue);
             p.setPen(Qt::white);
             // If this family is missing, Qt draws with a substitute font.
             QFont f("DejaVu Sans", 17, QFont::Bold);
             p.setFont(f);
             p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "?");
         }},
        {"kdrav", [](QPainter& p) {
             p.setPen(pen(Orange.darker(130), 1.5));
             p.setBrush(Orange);
             p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
             p.setPen(pen(Qt::white, 2.5));
             p.drawPolyline(QPolygonF({QPointF(6, 22), QPointF(12, 14), QPointF(17, 19), QPointF(25, 8)}));
             p.setPen(pen(Qt::white, 1.5));
             p.drawLine(QPointF(6, 26), QPointF(26, 26));
         }},
        {"exit", [](QPainter& p) {
             disc(p, Red);
             cross(p, Qt::white, 10, 3.5);
         }},
        {"check", [](QPainter& p) { tick(p, Green); }},
        {"save", [](QPainter& p) {
             p.setPen(pen(Blue.darker(140), 1.5));
             p.setBrush(Blue);
             p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(9, 4, 14, 9));
             p.setBrush(Blue.lighter(160));
             p.drawRect(QRectF(8, 18, 16, 10));
         }},
        {"cancel", [](QPainter& p) {
             p.setPen(pen(Red, 4));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(4, 4, 24, 24));
             p.drawLine(QPointF(9, 23), QPointF(23, 9));
         }},
        {"ok", [](QPainter& p) {
             disc(p, Green);
             p.setPen(pen(Qt::white, 3.5));
             p.drawPolyline(QPolygonF({QPointF(9, 17), QPointF(14, 22), QPointF(23, 10)}));
         }},
        {"addall", [](QPainter& p) {
             arrowRight(p, 6, 16, Green);
             arrowRight(p, 16, 16, Green);
         }},
        {"removeall", [](QPainter& p) {
             arrowLeft(p, 7, 16, Red);
             arrowLeft(p, 17, 16, Red);
         }},
        {"add", [](QPainter& p) {
             p.setPen(pen(Green, 5));
             p.drawLine(QPointF(16, 6), QPointF(16, 26));
             p.drawLine(QPointF(6, 16), QPointF(26, 16));
         }},
        {"stop", [](QPainter& p) {
             p.setPen(pen(Red.darker(130), 1.5));
             p.setBrush(Red);
             QPolygonF octagon;
             for (int i = 0; i < 8; ++i) {
                 // Starting at pi/8 puts the vertices at 22.5 degrees plus multiples of 45, which
                 // gives the octagon flat top and bottom edges.
                 const double a = M_PI / 8 + i * M_PI / 4;
                 octagon << QPointF(16 + 13 * std::cos(a), 16 + 13 * std::sin(a));
             }
             p.drawPolygon(octagon);
             p.setPen(pen(Qt::white, 3));
             p.drawLine(QPointF(10, 16), QPointF(22, 16));
         }},
        {"refresh", [](QPainter& p) {
             p.setPen(pen(Green, 3.5));
             p.setBrush(Qt::NoBrush);
             // Angles are in sixteenths of a degree. The arc starts at 60 and sweeps 290, leaving
             // a 70 degree gap where the arrowhead sits.
             p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 290 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(Green);
             p.drawPolygon(QPolygonF({QPointF(19, 2), QPointF(27, 8), QPointF(18, 12)}));
         }},
        {"order", [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(Blue);
             // An upward arrow on the left and a downward arrow on the right, each made of a
             // triangle and a shaft.
             p.drawPolygon(QPolygonF({QPointF(10, 3), QPointF(17, 12), QPointF(3, 12)}));
             p.drawRect(QRectF(8, 12, 4, 14));
             p.setBrush(Orange);
             p.drawPolygon(QPolygonF({QPointF(22, 29), QPointF(29, 20), QPointF(15, 20)}));
             p.drawRect(QRectF(20, 6, 4, 14));
         }},
        {"connect", [](QPainter& p) {
             cylinder(p, QRectF(17, 6, 12, 20), Blue);
             p.setPen(pen(Grey, 1.5));
             p.setBrush(QColor(230, 230, 235));
             p.drawRoundedRect(QRectF(2, 9, 10, 14), 1.5, 1.5);
             p.setPen(pen(Green, 3));
             p.drawLine(QPointF(12, 16), QPointF(17, 16));
         }},
    };
    return pictures;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Pictures go to the folder given as the first argument, or to the current folder if none is
    // given.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (const auto& [name, draw] : art()) {
        // Filling with transparent first keeps every pixel that is not painted clear.
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
        // The painter is ended before saving so that all its drawing is in the image.
        painter.end();
        const QString file = folder + "/" + QString::fromStdString(name) + ".png";
        // The first file that cannot be written stops the run with exit code 1; files already
        // written stay in place.
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
