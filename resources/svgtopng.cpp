// Build-time helper: renders one SVG picture into a square PNG.
//   svgtopng <picture.svg> <out.png> <size> [rotation in degrees]
// The rotation turns the picture about its centre (the frames of the loading
// animation are one picture at four angles).
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QTextStream err(stderr);
    if (argc < 4 || argc > 5) {
        err << "usage: svgtopng <picture.svg> <out.png> <size> [rotation]\n";
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    bool sizeOk = false;
    const int size = QByteArray(argv[3]).toInt(&sizeOk);
    bool angleOk = true;
    const double angle = argc == 5 ? QByteArray(argv[4]).toDouble(&angleOk) : 0.0;
    if (!sizeOk || size < 1 || size > 1024 || !angleOk) {
        err << "svgtopng: bad size or rotation\n";
        return 2;
    }

    QSvgRenderer renderer(input);
    if (!renderer.isValid()) {
        err << "svgtopng: cannot read " << input << "\n";
        return 1;
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(size / 2.0, size / 2.0);
        painter.rotate(angle);
        painter.translate(-size / 2.0, -size / 2.0);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(output, "PNG")) {
        err << "svgtopng: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
