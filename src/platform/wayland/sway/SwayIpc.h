// sway's IPC: i3-ipc messages over $SWAYSOCK, answers as JSON.
#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <optional>

namespace inkvane::wayland::sway {

// One connection, opened on first use and again after a failure. A request
// waits for its answer at most the time given; sway answers in order.
class SwayIpc {
public:
    enum class Message : std::uint32_t { RunCommand = 0, GetWorkspaces = 1, GetOutputs = 3, GetTree = 4, GetVersion = 7 };

    explicit SwayIpc(QByteArray socketPath);
    ~SwayIpc();

    SwayIpc(const SwayIpc &) = delete;
    SwayIpc &operator=(const SwayIpc &) = delete;

    // The answer's JSON; empty when sway could not be reached, did not answer in
    // time or answered with something that is no JSON.
    std::optional<QJsonDocument> request(Message type, const QByteArray &payload = {}, int timeoutMs = 1000);
    // The answer as sway wrote it; empty when sway could not be reached or did not answer in time.
    std::optional<QByteArray> requestBytes(Message type, const QByteArray &payload = {}, int timeoutMs = 1000);
    // Runs a command; true when sway reports success for every part of it.
    bool command(const QByteArray &text);

private:
    bool connectSocket();
    void disconnectSocket();
    bool sendAll(const QByteArray &bytes, std::int64_t deadlineMs);
    bool receive(char *into, std::size_t size, std::int64_t deadlineMs);

    QByteArray m_path;
    int m_fd = -1;
};

} // namespace inkvane::wayland::sway
