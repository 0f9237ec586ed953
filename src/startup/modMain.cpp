#include "startup/AppPath.h"
#include "startup/Reports.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(Reports::ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBOX_VERSION));
    SetAppPath(QCoreApplication::applicationDirPath());

    QWidget placeholder;
    placeholder.setWindowTitle(QApplication::applicationName());
    placeholder.show();
    return QApplication::exec();
}
