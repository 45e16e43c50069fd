/*
 * Holds the state the windows share: a guarded pointer to the client, the wait-cursor flag, and
 * folders and hex-encoded bytes kept in appSettings. Folder lookups fall back to appDataPath when
 * nothing usable is stored.
 */
#include "appcontext.h"

#include "appglobals.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include "lantrelclient.h"

namespace {
// A QPointer, so appClient() returns null once the client is destroyed rather than a dangling
// pointer.
QPointer<LantrelClient> g_client;
bool g_waitCursor = false;
} // namespace

LantrelClient *appClient()
{
    return g_client.data();
}

void setAppClient(LantrelClient *client)
{
    g_client = client;
}

QString programCaption()
{
    return QStringLiteral("Настройка ИОП «Лантрел-А»");
}

void showAppWaitCursor(bool show)
{
    // Qt stacks override cursors, so this early return keeps each setOverrideCursor paired with
    // one restoreOverrideCursor: two shows in a row push only one cursor.
    if (show == g_waitCursor)
        return;
    if (show)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
    g_waitCursor = show;
}

bool appWaitCursorShown()
{
    return g_waitCursor;
}

QString rememberedFolder(const QString &key)
{
    const QString path = appSettings ? appSettings->value(key).toString() : QString();
    // Without appSettings, or when the stored folder was deleted or renamed since, the data folder
    // is used instead.
    if (path.isEmpty() || !QDir(path).exists())
        return appDataPath;
    return path;
}

void rememberFolder(const QString &key, const QString &fileName)
{
    // The folder is stored, not the file: "/data/a.cfg" stores "/data".
    if (appSettings)
        appSettings->setValue(key, QFileInfo(fileName).absolutePath());
}

QString configFileFolder()
{
    return rememberedFolder(QStringLiteral("Common/LastPath"));
}

void rememberConfigFileFolder(const QString &fileName)
{
    rememberFolder(QStringLiteral("Common/LastPath"), fileName);
}

QByteArray readHexSetting(const QString &key)
{
    // Unlike the folder functions, this needs appSettings set. A missing key gives an empty string
    // and so an empty array.
    return QByteArray::fromHex(appSettings->value(key).toString().toLatin1());
}

void writeHexSetting(const QString &key, const QByteArray &data)
{
    // Bytes 0x0a, 0xff are stored as "0AFF".
    appSettings->setValue(key, QString::fromLatin1(data.toHex().toUpper()));
}
