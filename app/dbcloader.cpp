#include "dbcloader.h"

#include <QFile>
#include <QThread>

DbcLoader::DbcLoader(const QString& path, QObject* parent)
    : QObject(parent)
    , path(path)
    , result(std::make_shared<DbcFile>())
{
}

DbcLoader::~DbcLoader()
{
    if (thread) {
        thread->wait();
        delete thread;
    }
}

void DbcLoader::start()
{
    // The thread writes only `result` and `openError`, which are read after
    // it has finished.
    thread = QThread::create([this] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            openError = file.errorString();
            return;
        }
        *result = readDbc(file);
    });
    connect(thread, &QThread::finished, this, [this] { emit loaded(result, openError); }, Qt::QueuedConnection);
    thread->start();
}
