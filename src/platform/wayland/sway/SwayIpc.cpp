/*
 * Talks to sway over its Unix socket in the i3 IPC format, one request and its answer at a time,
 * blocking the caller up to a deadline. A command passes through the JSON layer to the raw byte
 * exchange, which connects when needed and keeps the socket for later requests. Whenever an
 * exchange breaks off midway the socket is closed, so that the next request starts on a clean
 * stream.
 */
#include "SwayIpc.h"

#include "platform/wayland/Log.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace inkvane::wayland::sway {

namespace {

// Spelled as single characters to leave out the terminating zero: sizeof must be 6, which makes
// the header 6 + 4 + 4 = 14 bytes.
constexpr char Magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t HeaderSize = sizeof Magic + 8;
// An answer larger than this is no answer of sway's (a tree of thousands of windows is far less).
constexpr std::uint32_t LargestAnswer = 64u << 20;

// Counts from its first use, so the values only mean something compared with each other.
std::int64_t nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// Waits until the socket is ready for the events, at most until the deadline.
bool ready(int fd, short events, std::int64_t deadlineMs)
{
    for (;;) {
        // Worked out anew on each round, so that signals do not lengthen the wait: with a deadline
        // of 1250, a poll begun at 1000 gets 250 ms, and after an interruption at 1100 the next
        // gets 150.
        const std::int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

SwayIpc::SwayIpc(QByteArray socketPath)
    : m_path(std::move(socketPath))
{
}

SwayIpc::~SwayIpc()
{
    disconnectSocket();
}

bool SwayIpc::connectSocket()
{
    if (m_fd >= 0)
        return true;
    sockaddr_un address{};
    // The path must leave room for the terminating zero, which the zeroed address already
    // supplies.
    if (m_path.isEmpty() || std::size_t(m_path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.constData(), std::size_t(m_path.size()));
    // Non-blocking, so that send and recv return EAGAIN and the waiting is left to ready() with
    // its deadline.
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        qCDebug(lcWayland) << "cannot reach sway's IPC at" << m_path << ":" << std::strerror(errno);
        disconnectSocket();
        return false;
    }
    return true;
}

void SwayIpc::disconnectSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// One send may take only part of the bytes, so it goes on from what was sent. MSG_NOSIGNAL turns a
// connection closed by sway into an error instead of a SIGPIPE that would end the program.
bool SwayIpc::sendAll(const QByteArray &bytes, std::int64_t deadlineMs)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EAGAIN) {
            if (!ready(m_fd, POLLOUT, deadlineMs))
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

bool SwayIpc::receive(char *into, std::size_t size, std::int64_t deadlineMs)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(m_fd, into + got, size - got, 0);
        if (n > 0) {
            got += std::size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!ready(m_fd, POLLIN, deadlineMs))
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            // A recv of 0 ends here as well: sway closed the connection before all bytes came.
            return false;
        }
    }
    return true;
}

std::optional<QJsonDocument> SwayIpc::request(Message type, const QByteArray &payload, int timeoutMs)
{
    const auto body = requestBytes(type, payload, timeoutMs);
    if (!body)
        return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    // The body was read in full, so the connection stays usable even if it does not parse.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

std::optional<QByteArray> SwayIpc::requestBytes(Message type, const QByteArray &payload, int timeoutMs)
{
    if (!connectSocket())
        return std::nullopt;
    // One deadline covers sending, the answer's header and its body together.
    const std::int64_t deadline = nowMs() + timeoutMs;
    QByteArray message(Magic, sizeof Magic);
    // Payload length, then type, in the machine's own byte order as the protocol has it. A command
    // of 20 bytes makes a message of 34.
    const std::uint32_t header[2] = {std::uint32_t(payload.size()), std::uint32_t(type)};
    message.append(reinterpret_cast<const char *>(header), sizeof header);
    message.append(payload);
    char answerHeader[HeaderSize];
    if (!sendAll(message, deadline) || !receive(answerHeader, sizeof answerHeader, deadline)) {
        qCDebug(lcWayland) << "sway's IPC did not answer" << int(type) << "in time";
        // What came late would be taken for the next answer.
        disconnectSocket();
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::uint32_t answerType = 0;
    // Copied rather than cast, since the numbers start at offset 6, which is not aligned for them.
    std::memcpy(&length, answerHeader + sizeof Magic, 4);
    std::memcpy(&answerType, answerHeader + sizeof Magic + 4, 4);
    // The length is checked before memory is taken for it. After a header that does not fit, the
    // place in the stream is unknown, hence the disconnect.
    if (std::memcmp(answerHeader, Magic, sizeof Magic) != 0 || answerType != std::uint32_t(type)
        || length > LargestAnswer) {
        disconnectSocket();
        return std::nullopt;
    }
    QByteArray body(qsizetype(length), Qt::Uninitialized);
    if (!receive(body.data(), length, deadline)) {
        disconnectSocket();
        return std::nullopt;
    }
    return body;
}

// Sway gives one result for each command in the text, so "floating enable, move position" yields
// two. The first refusal makes the whole call false, though commands before it may have taken
// effect. An empty list counts as failure.
bool SwayIpc::command(const QByteArray &text)
{
    const auto answer = request(Message::RunCommand, text);
    if (!answer || !answer->isArray())
        return false;
    const QJsonArray results = answer->array();
    for (const QJsonValue &result : results) {
        if (!result.toObject().value(QLatin1String("success")).toBool()) {
            qCDebug(lcWayland) << "sway refused" << text << ":" << result.toObject().value(QLatin1String("error"));
            return false;
        }
    }
    return !results.isEmpty();
}

} // namespace inkvane::wayland::sway
