#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

// The windows' pictures, drawn as pixel art in resources/.
namespace Resources {

// The main window's and the program's icon: an open book seen from the front.
QIcon BookIcon();
QPixmap BookPicture(); // 32 by 32

// The group window's icon: a book with a blue cover lying open on a lined page.
QIcon BlueBookIcon();
QPixmap BlueBookPicture(); // 32 by 32

// The pointer shown over action links: a pointing hand.
QCursor LinkPointer();

} // namespace Resources
