// The clipboard through data-control: the pad's picture offered without the keyboard focus, and who read it.
#pragma once

#include "platform/Desktop.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;

namespace inkvane::wayland {

class Connection;

// Offers the picture as image/png (and image/bmp, for Windows programs under
// Wine on XWayland). Each request of a program is a pipe it reads: the
// program is the process that holds the pipe's other end, noted once it has
// taken every byte out of the pipe. A request made before the PNG exists waits for it.
class Clipboard final : public QObject {
    Q_OBJECT
public:
    // Empty when the compositor offers no data-control.
    static std::unique_ptr<Clipboard> open(Connection &connection);
    ~Clipboard() override;

    Clipboard(const Clipboard &) = delete;
    Clipboard &operator=(const Clipboard &) = delete;

    // Takes the clipboard for the picture; requests for it wait for providePng.
    bool offer(const QImage &picture);
    // The PNG of the picture offered last; empty when it could not be made (the
    // waiting requests are then refused).
    void providePng(const QByteArray &png);
    // Empties the clipboard, if it holds our picture or anyone's.
    void clear();
    // What became of the offered picture for the program whose processes the
    // function recognises.
    ClipboardPicture pictureFor(const std::function<bool(pid_t)> &isReader) const;

Q_SIGNALS:
    // A program finished reading the picture, or the clipboard was taken over.
    void changed();

public:
    // One request being answered; known only here and to the protocol's handlers.
    struct Transfer;

private:
    friend struct ClipboardEvents;
    Clipboard(Connection &connection, zwlr_data_control_device_v1 *device);
    void request(zwlr_data_control_source_v1 *source, const char *mimeType, int fd);
    void cancelled(zwlr_data_control_source_v1 *source);
    void start(Transfer &transfer);
    void write(Transfer &transfer);
    void drain(Transfer &transfer);
    void finish(Transfer *transfer, bool complete);
    void dropTransfers();
    const QByteArray &bytesFor(const QByteArray &mimeType);

    Connection &m_connection;
    zwlr_data_control_device_v1 *m_device;
    zwlr_data_control_source_v1 *m_source = nullptr;
    QImage m_picture;
    QByteArray m_png;
    QByteArray m_bmp;
    bool m_pngPending = false;
    bool m_takenOver = false;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    // Every process that held the other end of a request answered whole.
    std::vector<pid_t> m_readers;
};

} // namespace inkvane::wayland
