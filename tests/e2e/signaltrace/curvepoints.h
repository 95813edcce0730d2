/*
 * Lets the signal trace tests read drawn curves back as points and write their input files.
 */
#pragma once

#include <QFile>
#include <QList>
#include <QPair>
#include <QTest>

#include <qcustomplot.h>

namespace signaltrace {

using Point = QPair<double, double>;

inline QList<Point> curve(QCPGraph* graph)
{
    QList<Point> points;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points << Point(it->key, it->value);
    return points;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncates, so a test can rewrite a file between imports.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace signaltrace
