#include "app/App/SingleInstance.hpp"

#include "app/Support/Log.hpp"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendlow {

namespace fs = std::filesystem;

namespace {

// A folder only this user can enter: created 0700, refused when owned by someone else
// or open to others.
bool privateFolder(const fs::path& folder) {
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

bool samePeerUser(qintptr fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

fs::path SingleInstance::defaultSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path base = runtime && *runtime ? fs::path(runtime) : fs::temp_directory_path();
    fs::path folder = base / (runtime && *runtime ? std::string("wendlow")
                                                  : "wendlow-" + std::to_string(::getuid()));
    if (!privateFolder(folder)) folder = fs::temp_directory_path() / ("wendlow-" + std::to_string(::getuid()) + "-x");
    privateFolder(folder);
    return folder / "instance";
}

SingleInstance::SingleInstance(fs::path socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::sendToRunning(const fs::path& socket, const std::vector<std::string>& messages, int timeoutMs) {
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(socket.string()));
    if (!client.waitForConnected(timeoutMs)) return false;
    if (!samePeerUser(client.socketDescriptor())) return false;
    QByteArray data;
    for (const auto& m : messages) {
        std::string line = m;
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        data += QByteArray::fromStdString(line) + '\n';
    }
    client.write(data);
    if (!client.waitForBytesWritten(timeoutMs)) return false;
    client.disconnectFromServer();
    if (client.state() != QLocalSocket::UnconnectedState) client.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    const QString name = QString::fromStdString(socket_.string());
    // Qt puts a new socket in place by renaming it over the path, so a live instance has
    // to be found before listening, not by a failing listen.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
        probe.abort();
        return false;
    }
    // Nobody answers: a socket left by an instance that ended without removing it.
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void SingleInstance::accept() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        if (!samePeerUser(client->socketDescriptor())) {
            Log::app.error("refused an instance connection from another user");
            client->abort();
            client->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        auto lines = std::make_shared<std::vector<std::string>>();
        auto drain = [this, client, buffer, lines] {
            *buffer += client->readAll();
            int at;
            // A line longer than the limit ends the connection whether or not its end has come.
            while ((at = buffer->indexOf('\n')) >= 0 && static_cast<std::size_t>(at) <= maxLine) {
                if (lines->size() < maxLines) lines->push_back(buffer->left(at).toStdString());
                buffer->remove(0, at + 1);
            }
            if (static_cast<std::size_t>(buffer->size()) > maxLine) {
                buffer->clear();
                client->abort();
            }
        };
        connect(client, &QLocalSocket::readyRead, this, drain);
        connect(client, &QLocalSocket::disconnected, this, [this, client, buffer, lines, drain] {
            drain();
            client->deleteLater();
            if (!lines->empty() && onMessages) onMessages(*lines);
        });
    }
}

}  // namespace wendlow
