#include "windows/Resources.h"

// The pictures are compiled in as XPM arrays: building a pixmap from an array skips the image
// reader, whose plugin lookup costs more at start-up than the pictures themselves.
#include "windows/resources/bluebook16.xpm"
#include "windows/resources/bluebook32.xpm"
#include "windows/resources/book16.xpm"
#include "windows/resources/book32.xpm"
#include "windows/resources/pointer.xpm"

static QIcon iconOf(const char* const* large, const char* const* small)
{
    QIcon icon;
    icon.addPixmap(QPixmap(large));
    icon.addPixmap(QPixmap(small));
    return icon;
}

QIcon Resources::BookIcon()
{
    return iconOf(book32, book16);
}

QPixmap Resources::BookPicture()
{
    return QPixmap(book32);
}

QIcon Resources::BlueBookIcon()
{
    return iconOf(bluebook32, bluebook16);
}

QPixmap Resources::BlueBookPicture()
{
    return QPixmap(bluebook32);
}

QCursor Resources::LinkPointer()
{
    // 32 by 32, monochrome, the fingertip at column 4, row 0.
    return QCursor(QPixmap(pointer), 4, 0);
}
