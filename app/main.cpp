#include "dataloggerapp.h"
#include "portsource.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    PortSource ports;
    int result = 0;
    {
        DataLoggerApp window(ports);
        window.show();
        result = app.exec();
    }
    return result;
}
