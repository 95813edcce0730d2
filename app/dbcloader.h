#pragma once

#include "dbcfile.h"

#include <QObject>

#include <memory>

class QThread;

// Reads one DBC file on a thread of its own: a file of 27 MB takes over a
// second, which the window spends drawing instead.
class DbcLoader : public QObject
{
    Q_OBJECT

public:
    explicit DbcLoader(const QString& path, QObject* parent = nullptr);
    ~DbcLoader() override;

    void start();

signals:
    // On the loader's thread; `openError` is set when the file could not be opened.
    void loaded(std::shared_ptr<const DbcFile> file, const QString& openError);

private:
    QString path;
    QThread* thread = nullptr;
    std::shared_ptr<DbcFile> result;
    QString openError;
};
