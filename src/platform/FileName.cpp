#include "platform/FileName.h"

#include "platform/CardCodec.h"

QString FileName::Shown(QByteArrayView name)
{
    return CardCodec::DecodeText(name);
}

QString FileName::ShownPath(QByteArrayView path)
{
    QString shown;
    shown.reserve(path.size());
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        shown += Shown(path.sliced(start, end - start));
        if (end < path.size())
            shown += QLatin1Char('/');
        start = end + 1;
    }
    return shown;
}

QByteArray FileName::Typed(const QString& name)
{
    return name.toUtf8();
}

QByteArray FileName::CutToBytes(const QByteArray& name, qsizetype size)
{
    if (name.size() <= size)
        return name;
    qsizetype end = qMax(size, qsizetype(0));
    while (end > 0 && (static_cast<unsigned char>(name.at(end)) & 0xC0) == 0x80)
        --end;
    return name.left(end);
}

QByteArray FileName::Join(QByteArrayView folder, QByteArrayView name)
{
    QByteArray path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!path.endsWith('/'))
        path.append('/');
    path.append(name);
    return path;
}
