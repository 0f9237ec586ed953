#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QStringList>

// A self-signed certificate for 127.0.0.1, made by openssl in `folder`, and the fingerprint
// openssl gives for it ("AB:CD:..."), which is what a user would compare and paste.
inline bool MakeCertificate(const QString& folder, QSslConfiguration* tls, QByteArray* fingerprint)
{
    const QString key = folder + QStringLiteral("/key.pem");
    const QString certificate = folder + QStringLiteral("/certificate.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate});
    // This fails on a 60-second timeout, on a nonzero exit, or when openssl cannot be started at
    // all.
    if (!openssl.waitForFinished(60 * 1000) || openssl.exitCode() != 0)
        return false;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-in"), certificate,
                   QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                   QStringLiteral("-sha256")});
    if (!openssl.waitForFinished(60 * 1000) || openssl.exitCode() != 0)
        return false;
    *fingerprint = openssl.readAllStandardOutput().split('=').value(1).trimmed();
    QFile keyFile(key);
    QFile certificateFile(certificate);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return false;
    tls->setLocalCertificate(QSslCertificate(certificateFile.readAll()));
    tls->setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // A server with this setting asks the client for no certificate.
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Both files must parse; an unreadable PEM leaves a null certificate or key.
    return !tls->localCertificate().isNull() && !tls->privateKey().isNull();
}
