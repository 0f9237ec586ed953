#include "windows/Resources.h"

static QIcon iconOf(const char* large, const char* small)
{
    QIcon icon;
    icon.addPixmap(QPixmap(QString::fromLatin1(large)));
    icon.addPixmap(QPixmap(QString::fromLatin1(small)));
    return icon;
}

QIcon Resources::BookIcon()
{
    return iconOf(":/resources/book32.xpm", ":/resources/book16.xpm");
}

QPixmap Resources::BookPicture()
{
    return QPixmap(QStringLiteral(":/resources/book32.xpm"));
}

QIcon Resources::BlueBookIcon()
{
    return iconOf(":/resources/bluebook32.xpm", ":/resources/bluebook16.xpm");
}

QPixmap Resources::BlueBookPicture()
{
    return QPixmap(QStringLiteral(":/resources/bluebook32.xpm"));
}
