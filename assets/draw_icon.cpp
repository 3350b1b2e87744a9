// Draws Postrake's icon and writes gmail_icon.png (256 px), gmail_icon.ico (16-256 px) and each
// size as hicolor/<size>.png.
//
// Usage: draw_icon [output-directory]
//
// The icon is a white envelope on an indigo tile, with an amber garden rake raking it: post + rake.
// Every size is painted afresh rather than scaled down from 256 px, because a scaled-down rake
// turns into an orange smudge; the small sizes get pixel-snapped geometry, 16 px its own pixels.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The drawing is laid out on a 256-unit grid; each size scales that grid to its own pixels.
constexpr double kGrid = 256.0;

const QColor kTileTop(0x6a, 0x5c, 0xf5);
const QColor kTileBottom(0x31, 0x27, 0xa8);
const QColor kTileFlat(0x4f, 0x43, 0xd6);
const QColor kTileEdge(0x1c, 0x15, 0x66);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kPaperShade(0xe4, 0xe6, 0xf6);
const QColor kFlap(0xc4, 0xc9, 0xee);
const QColor kRakeLight(0xff, 0xc8, 0x4a);
const QColor kRakeDark(0xf0, 0x8a, 0x1c);
const QColor kRakeFlat(0xfb, 0xa9, 0x30);
const QColor kRakeOutline(0x2a, 0x20, 0x8c);
const QColor kSparkle(0xff, 0xf3, 0xd6);

// How much detail a given pixel size can carry, in grid units. The defaults are for 48 px and up.
struct Detail {
    double margin = 10.0;  // empty border, so the tile does not touch the edge of its cell
    double radius = 54.0;  // tile corner radius
    bool shading = true;   // gradients, shadows and highlights only pay off once there are pixels
    QRectF envelope{28.0, 40.0, 170.0, 116.0};
    double flapWidth = 9.0;
    QPointF rakeAt{100.0, 190.0};  // middle of the rake's head bar
    double handleLean = 40.0;      // degrees clockwise from upright; the head stays level
    double handleLength = 150.0;
    double handleWidth = 15.0;  // also the head bar's thickness
    double headHalf = 44.0;
    int tines = 5;
    double tineLength = 30.0;
    double tineWidth = 11.0;
    double gap = 9.0;      // dark outline that keeps the rake apart from the white envelope
    bool sparkle = false;  // the "now it is clean" glint, which is noise below 48 px
};

Detail detailFor(int size) {
    Detail d;
    d.sparkle = size >= 48;
    if (size <= 32) {
        // 45 degrees puts the handle on the pixel diagonal, where it stays sharp.
        d.margin = 4.0;
        d.radius = 48.0;
        d.envelope = {24.0, 40.0, 176.0, 120.0};
        d.flapWidth = 12.0;
        d.handleLean = 45.0;
        d.handleWidth = 22.0;
        d.headHalf = 52.0;
        d.tines = 4;
        d.tineLength = 32.0;
        d.tineWidth = 16.0;
        d.gap = 11.0;
    }
    if (size <= 24) {
        d.margin = 0.0;
        d.radius = 44.0;
        d.shading = false;
        d.envelope = {21.3, 32.0, 213.3, 138.7};
        d.flapWidth = 14.0;
        d.rakeAt = {101.0, 192.0};
        d.handleWidth = 16.0;
        d.headHalf = 50.0;
        d.tineLength = 34.0;
        d.tineWidth = 20.0;
        d.gap = 12.0;
    }
    return d;
}

// At 16 px no antialiased shape stays sharp, so the letter and the rake are set pixel by pixel
// on top of the painted tile: W paper, F flap, O rake, D outline, '.' leaves the tile showing.
// clang-format off
constexpr const char* kSixteen[16] = {
    "................",
    "............DD..",
    ".WWWWWWWWWWDOOD.",
    ".WFWWWWWWWDOODW.",
    ".WWFWWWWWDOODWW.",
    ".WWWFWWWDOODWWW.",
    ".WWWWFWDOODWWWW.",
    ".WWWWWDOODWWWWW.",
    ".WWWWDOODWWWWWW.",
    ".DDDDOODDDWWWWW.",
    ".DOOOOOOODWWWWW.",
    ".DODODODOD......",
    ".DODODODOD......",
    "................",
    "................",
    "................",
};
// clang-format on

void setSixteenPixels(QImage& image) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            switch (kSixteen[y][x]) {
                case 'W':
                    image.setPixelColor(x, y, kPaper);
                    break;
                case 'F':
                    image.setPixelColor(x, y, kFlap);
                    break;
                case 'O':
                    image.setPixelColor(x, y, kRakeFlat);
                    break;
                case 'D':
                    image.setPixelColor(x, y, kTileEdge);
                    break;
                default:
                    break;
            }
        }
    }
}

void drawTile(QPainter& p, const Detail& d) {
    const QRectF tile(d.margin, d.margin, kGrid - 2 * d.margin, kGrid - 2 * d.margin);

    if (d.shading) {
        QLinearGradient fill(tile.topLeft(), tile.bottomRight());
        fill.setColorAt(0.0, kTileTop);
        fill.setColorAt(1.0, kTileBottom);
        p.setBrush(fill);
    } else {
        p.setBrush(kTileFlat);
    }
    // The dark rim keeps the tile from melting into a dark window background; at the smallest
    // sizes it would only be half a pixel of blur, and the flat tile is contrast enough there.
    if (d.shading) {
        p.setPen(QPen(kTileEdge, 4.0));
        p.drawRoundedRect(tile.adjusted(2, 2, -2, -2), d.radius, d.radius);
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(tile, d.radius, d.radius);
    }

    if (d.shading) {
        // A soft light from the top gives the flat tile a little depth without a hard bevel.
        QRadialGradient glow(QPointF(kGrid * 0.3, kGrid * 0.1), kGrid * 0.8);
        glow.setColorAt(0.0, QColor(255, 255, 255, 60));
        glow.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(tile.adjusted(4, 4, -4, -4), d.radius - 2, d.radius - 2);
    }
}

void drawEnvelope(QPainter& p, const Detail& d, double px) {
    // Whole-pixel edges: a half-covered row along a long straight side reads as blur.
    const auto snap = [px](double v) { return std::round(v / px) * px; };
    const QRectF r(QPointF(snap(d.envelope.left()), snap(d.envelope.top())),
                   QPointF(snap(d.envelope.right()), snap(d.envelope.bottom())));
    const double corner = 12.0;

    if (d.shading) {
        // A drop shadow lifts the letter off the tile.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x12, 0x0c, 0x4a, 90));
        p.drawRoundedRect(r.translated(0, 7), corner, corner);

        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0.0, kPaper);
        fill.setColorAt(1.0, kPaperShade);
        p.setBrush(fill);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(kPaper);
    }
    p.drawRoundedRect(r, corner, corner);

    // The flap's tip sits a little below the middle, so the V still shows above the rake.
    const QPointF tip(r.center().x(), r.top() + r.height() * 0.58);
    QPainterPath flap;
    flap.moveTo(r.left() + 6, r.top() + 6);
    flap.lineTo(tip);
    flap.lineTo(r.right() - 6, r.top() + 6);
    QPen line(kFlap, d.flapWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// The rake is seen as if in use: the head flat on the ground, teeth down, and the handle leaning
// back up towards whoever pulls it. Every straight edge of the head lands on a pixel boundary
// (px is one pixel in grid units), or the teeth smear into one orange block at 24 and 32 px.
QPainterPath rakeOutline(const Detail& d, double px) {
    const auto snap = [px](double v) { return std::round(v / px) * px; };
    const bool roomy = px < 4.0;  // rounded ends need a few pixels to show as round

    const double bar = std::max(px, snap(d.handleWidth));
    const double top = snap(d.rakeAt.y() - bar / 2);
    const double tine = std::max(px, snap(d.tineWidth));
    // The head's width follows from whole-pixel teeth and whole-pixel gaps, not the other way
    // round, so every gap stays open.
    const double space = std::max(px, snap((2 * d.headHalf - d.tines * tine) / (d.tines - 1)));
    const double left = snap(d.rakeAt.x() - (d.tines * tine + (d.tines - 1) * space) / 2);
    const double right = left + d.tines * tine + (d.tines - 1) * space;
    const double bottom = snap(top + bar / 2 + d.tineLength);

    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    const double round = roomy ? bar / 2 : 0.0;
    shape.addRoundedRect(QRectF(left, top, right - left, bar), round, round);
    for (int i = 0; i < d.tines; ++i) {
        const double x = left + i * (tine + space);
        const double r = roomy ? tine / 2 : 0.0;
        shape.addRoundedRect(QRectF(x, top + bar / 2, tine, bottom - top - bar / 2), r, r);
    }

    const double lean = qDegreesToRadians(d.handleLean);
    const QPointF foot(d.rakeAt.x(), top + bar / 2);
    QPainterPath stick;
    stick.moveTo(foot);
    stick.lineTo(foot + QPointF(std::sin(lean), -std::cos(lean)) * d.handleLength);
    QPainterPathStroker handle;
    handle.setWidth(d.handleWidth);
    handle.setCapStyle(Qt::RoundCap);
    shape.addPath(handle.createStroke(stick));
    return shape.simplified();
}

void drawRake(QPainter& p, const Detail& d, double px) {
    const QPainterPath rake = rakeOutline(d, px);
    // Up to 32 px a 45-degree handle is crisper as a hard pixel staircase than antialiased, where
    // every row would end in half-tone orange-on-dark.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, px < 8.0);

    // Painting the outline first, wider, in the tile's dark, cuts a clean gap into the envelope.
    QPainterPathStroker gap;
    gap.setWidth(2 * d.gap);
    gap.setCapStyle(Qt::RoundCap);
    gap.setJoinStyle(Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(d.shading ? kRakeOutline : kTileEdge);
    p.drawPath(gap.createStroke(rake).united(rake));

    if (d.shading) {
        const QRectF b = rake.boundingRect();
        QLinearGradient fill(b.topRight(), b.bottomLeft());
        fill.setColorAt(0.0, kRakeLight);
        fill.setColorAt(1.0, kRakeDark);
        p.setBrush(fill);
    } else {
        p.setBrush(kRakeFlat);
    }
    p.drawPath(rake);
    p.restore();
}

void drawSparkle(QPainter& p, QPointF at, double reach) {
    // Four points joined by inward curves: the usual glint that says "clean".
    const double waist = reach * 0.18;
    QPainterPath star;
    star.moveTo(at.x(), at.y() - reach);
    star.quadTo(at.x() + waist, at.y() - waist, at.x() + reach, at.y());
    star.quadTo(at.x() + waist, at.y() + waist, at.x(), at.y() + reach);
    star.quadTo(at.x() - waist, at.y() + waist, at.x() - reach, at.y());
    star.quadTo(at.x() - waist, at.y() - waist, at.x(), at.y() - reach);
    p.setPen(Qt::NoPen);
    p.setBrush(kSparkle);
    p.drawPath(star);
}

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    const Detail d = detailFor(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kGrid, size / kGrid);
    drawTile(p, d);
    if (size <= 16) {
        p.end();
        setSixteenPixels(image);
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // Keep the letter and the rake inside the tile's rounded outline.
    const QRectF tile(d.margin, d.margin, kGrid - 2 * d.margin, kGrid - 2 * d.margin);
    QPainterPath clip;
    clip.addRoundedRect(tile.adjusted(4, 4, -4, -4), d.radius - 2, d.radius - 2);
    p.setClipPath(clip);

    const double px = kGrid / size;
    drawEnvelope(p, d, px);
    drawRake(p, d, px);
    if (d.sparkle) {
        drawSparkle(p, {200.0, 204.0}, 20.0);
        if (size >= 64) drawSparkle(p, {224.0, 172.0}, 10.0);
    }
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) bytes.clear();  // writeFile then refuses it
    return bytes;
}

void putU8(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v & 0xffu));
}
void putU16(QByteArray& out, unsigned v) {
    putU8(out, v);
    putU8(out, v >> 8);
}
void putU32(QByteArray& out, std::uint32_t v) {
    putU16(out, v & 0xffffu);
    putU16(out, v >> 16);
}

// Below 256 px the entries are classic 32-bit DIBs rather than PNG: Windows XP, older resource
// editors and some icon loaders only accept PNG (if at all) for the 256 px entry.
QByteArray dibBytes(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    QByteArray out;
    putU32(out, 40);  // BITMAPINFOHEADER size
    putU32(out, static_cast<std::uint32_t>(w));
    putU32(out, static_cast<std::uint32_t>(2 * h));  // colour rows plus the AND-mask rows
    putU16(out, 1);                                  // planes
    putU16(out, 32);                                 // bits per pixel
    putU32(out, 0);                                  // BI_RGB
    putU32(out, 0);                                  // image size, may be 0 for BI_RGB
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);

    for (int y = h - 1; y >= 0; --y) {  // DIB rows run bottom-up
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            putU8(out, static_cast<unsigned>(qBlue(row[x])));
            putU8(out, static_cast<unsigned>(qGreen(row[x])));
            putU8(out, static_cast<unsigned>(qRed(row[x])));
            putU8(out, static_cast<unsigned>(qAlpha(row[x])));
        }
    }
    // The AND mask still has to be present; a set bit means transparent where alpha is ignored.
    const int maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray bits(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) < 128)
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(bits);
    }
    return out;
}

QByteArray icoBytes(const std::vector<QImage>& images) {
    std::vector<QByteArray> payloads;
    for (const QImage& image : images) {
        payloads.push_back(image.width() >= 256 ? pngBytes(image) : dibBytes(image));
        if (payloads.back().isEmpty()) return {};
    }

    QByteArray out;
    putU16(out, 0);  // reserved
    putU16(out, 1);  // type: icon
    putU16(out, static_cast<unsigned>(images.size()));

    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int side = images[i].width();
        putU8(out, side >= 256 ? 0 : static_cast<unsigned>(side));  // 0 stands for 256
        putU8(out, side >= 256 ? 0 : static_cast<unsigned>(side));
        putU8(out, 0);    // no palette
        putU8(out, 0);    // reserved
        putU16(out, 1);   // colour planes
        putU16(out, 32);  // bits per pixel
        putU32(out, static_cast<std::uint32_t>(payloads[i].size()));
        putU32(out, offset);
        offset += static_cast<std::uint32_t>(payloads[i].size());
    }
    for (const QByteArray& payload : payloads) out.append(payload);
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "draw_icon: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    std::vector<QImage> images;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) images.push_back(drawIcon(size));

    bool ok = writeFile(out.filePath(QStringLiteral("gmail_icon.png")), pngBytes(images.back())) &&
              writeFile(out.filePath(QStringLiteral("gmail_icon.ico")), icoBytes(images));
    // Each size once more on its own, for the desktop's icon theme (hicolor) in the package.
    ok = ok && out.mkpath(QStringLiteral("hicolor"));
    for (const QImage& image : images) {
        ok = ok && writeFile(out.filePath(QStringLiteral("hicolor/%1.png").arg(image.width())),
                             pngBytes(image));
    }
    return ok ? 0 : 1;
}
