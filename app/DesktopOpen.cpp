#include "app/DesktopOpen.h"
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#ifdef VX_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace vx {

namespace {

// A file: URL of the path's own bytes, so a name that is not UTF-8 still names its file.
QUrl FileUrl(const std::string& path)
{
    const QByteArray bytes(path.data(), qsizetype(path.size()));
    return QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(bytes, "/"), QUrl::StrictMode);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

class SystemOpener final : public DesktopOpener {
public:
    bool Open(const std::string& path) override
    {
        return QDesktopServices::openUrl(FileUrl(path));
    }

    bool ShowInFolder(const std::string& path) override
    {
#ifdef VX_HAVE_DBUS
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"),
                QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            call << QStringList{QString::fromLatin1(FileUrl(path).toEncoded())} << QString();
            // A short wait: a desktop without a file manager service answers at once.
            const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
            if (reply.type() == QDBusMessage::ReplyMessage)
                return true;
        }
#endif
        return QDesktopServices::openUrl(FileUrl(FolderOf(path)));
    }
};

} // namespace

DesktopOpener& SystemDesktopOpener()
{
    static SystemOpener opener;
    return opener;
}

} // namespace vx
